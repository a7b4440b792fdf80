#include "device/request_trace.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "device/command_packet.hpp"

namespace raid::device {

std::unique_ptr<RequestTrace> RequestTrace::OpenFile(const std::string& path, std::string& error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = fmt::format("cannot write the trace file {}: {}", path, std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<RequestTrace>(out, true, 0);
}

RequestTrace::RequestTrace(std::FILE* out, bool owns, std::uint64_t start_ms)
    : out_(out), owns_(owns), start_ms_(start_ms) {}

RequestTrace::~RequestTrace() {
    if (owns_) {
        std::fclose(out_);
    } else {
        std::fflush(out_);
    }
}

void RequestTrace::Record(const ScsiRequest& request, std::span<const std::uint8_t> data, bool ok,
                          std::uint64_t now_ms) {
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line),
                   R"({{"seq":{},"t_ms":{},"cdb":"{:02x}","len":{},"ok":{})", seq_++,
                   now_ms - start_ms_, fmt::join(request.cdb(), ""), request.transfer_length(), ok);
    if (request.is_read() && request.lba() == kReplySector && request.sector_count() == 1) {
        fmt::format_to(std::back_inserter(line), R"(,"data":"{:02x}")",
                       fmt::join(data.first(kSectorSize), ""));
    }
    line.append(std::string_view("}\n"));
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0) {
        healthy_ = false;
    }
}

}  // namespace raid::device
