/*
 * Reduces the SMART data of each drive to a finding: the verdict, plus the label of the attribute
 * that drove it when the verdict is not good. SmartFindingsOf applies this to both drives of one
 * enclosure and skips drives whose overall result is not known.
 */
#include "pages/smart_finding.hpp"

#include <vector>

#include "model/smart_attributes.hpp"
#include "pages/smart_page.hpp"

namespace raid::pages {

model::SmartFinding SmartFindingOf(const model::DriveSmart& drive, model::SmartVerdict verdict) {
    model::SmartFinding finding{verdict, {}};
    // A good verdict never names an attribute, even if some row is not good.
    if (verdict == model::SmartVerdict::kGood) {
        return finding;
    }
    const std::vector<model::SmartAttributeRow> rows =
        model::SmartAttributeRows(drive.data, drive.thresholds);
    const model::SmartAttributeRow* worst = nullptr;
    for (const model::SmartAttributeRow& row : rows) {
        // The strict `>` keeps the first row of the highest level. A non-good verdict with every
        // row good leaves the attribute empty.
        if (row.level != model::kSmartLevelGood && (worst == nullptr || row.level > worst->level)) {
            worst = &row;
        }
    }
    if (worst != nullptr) {
        finding.attribute = SmartAttributeLabel(worst->id);
    }
    return finding;
}

model::SmartFindings SmartFindingsOf(const model::SmartRecords& smart, std::size_t position) {
    model::SmartFindings findings;
    // Only the first kSmartEnclosures list positions have SMART records. Later positions get
    // default findings for every drive.
    if (position >= model::kSmartEnclosures) {
        return findings;
    }
    for (std::size_t drive = 0; drive < findings.size(); ++drive) {
        const model::DriveSmart& read = smart.drives[position][drive];
        // A drive whose overall result is unknown keeps its default finding.
        if (read.overall_known) {
            findings[drive] = SmartFindingOf(read, model::SmartVerdictOf(read.overall));
        }
    }
    return findings;
}

}  // namespace raid::pages
