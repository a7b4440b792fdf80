#pragma once

#include <cstddef>
#include <optional>

#include "model/health_verdict.hpp"
#include "model/smart_records.hpp"

namespace raid::pages {

// What a drive's SMART data say, with the attribute that decided it named as the SMART page
// names it: the attribute of the highest level, the first of them in entry order.
model::SmartFinding SmartFindingOf(const model::DriveSmart& drive, model::SmartVerdict verdict);

// The findings of both drives of the enclosure at list position `position`, as the console last
// read them; a drive whose data are not read yet (or an enclosure past the first two) has none.
model::SmartFindings SmartFindingsOf(const model::SmartRecords& smart, std::size_t position);

}  // namespace raid::pages
