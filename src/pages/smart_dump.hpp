#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/smart_records.hpp"
#include "platform/user_messages.hpp"

namespace raid::pages {

// The diagnostic dump of the first enclosure's SMART blocks: both drives' data blocks into
// "dSMART00.bin", both thresholds blocks into "sSMART00.bin". A name in use is not replaced:
// its second digit advances (0-9, then A-Y) to the first free name.
inline constexpr std::string_view kSmartDataDumpName = "dSMART00.bin";
inline constexpr std::string_view kSmartThresholdsDumpName = "sSMART00.bin";
// The character that advances, and the one past the last name tried.
inline constexpr std::size_t kDumpCounterIndex = 7;
inline constexpr char kDumpCounterEnd = 'Z';
static_assert(kSmartDataDumpName[kDumpCounterIndex] == '0');

// The first free name in `folder` for `name` (see above); nullopt when every name up to 'Y' is
// in use, with `last` set to the path that reached 'Z'.
std::optional<std::filesystem::path> FreeDumpPath(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::filesystem::path& last);

// Writes both dump files into `folder`, telling the user how it went through status panel 4
// ("Svae File OK :" and the path) or a message box. True when both were written.
bool DumpSmartBlocks(const model::SmartRecords& smart, const std::filesystem::path& folder,
                     platform::UserMessages& messages);

}  // namespace raid::pages
