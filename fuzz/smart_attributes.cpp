// A drive's SMART data and thresholds blocks as the controller hands them over: the used
// attribute entries, each judged, the drive's overall verdict, and the texts the SMART page
// shows for them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "model/smart_attributes.hpp"
#include "model/smart_records.hpp"
#include "pages/smart_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raid;
    fuzz::FuzzInput input(data, size);
    const model::SmartBlock attributes = input.Block<model::kRecordSize>();
    const model::SmartBlock thresholds = input.Block<model::kRecordSize>();
    const std::vector<model::SmartAttributeRow> rows =
        model::SmartAttributeRows(attributes, thresholds);
    std::uint8_t highest = model::kSmartLevelGood;
    for (const model::SmartAttributeRow& row : rows) {
        if (row.id == 0) {
            __builtin_trap();  // only used entries are rows
        }
        highest = std::max(highest, row.level);
        (void)pages::SmartAttributeLabel(row.id);
        (void)pages::SmartRawText(row.raw);
        (void)pages::SmartLevelText(row.level);
    }
    const std::uint8_t overall = model::SmartOverall(rows);
    if (overall < highest) {
        __builtin_trap();  // the verdict is never below the worst attribute
    }
    (void)pages::SmartVerdictText(model::SmartVerdictOf(overall));
    return 0;
}
