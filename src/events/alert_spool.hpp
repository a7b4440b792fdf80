#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "events/alert_channel.hpp"

namespace raid::events {

// The file that keeps a channel's alerts not yet delivered, so that a restart sends them: one
// JSON object per line, each alert with its facts, its description and how far its delivery
// came.

// Writes the whole spool in place of the old one (an empty list removes the file). False, with
// the cause, when it cannot.
bool SaveSpool(const std::filesystem::path& file, const std::vector<const Delivery*>& deliveries,
               std::string& error);
// The alerts of the spool; none when there is no file. A line that cannot be read is skipped
// and named in `problems`.
std::vector<Delivery> LoadSpool(const std::filesystem::path& file,
                                std::vector<std::string>& problems);

}  // namespace raid::events
