#include "device/request_trace.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "device/command_packet.hpp"

namespace raid::device {

namespace {

std::string TraceError(const std::string& path, const std::string& cause) {
    return fmt::format("cannot write the trace file {}: {}", path, cause);
}

// The text as a JSON string's content.
std::string JsonEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<RequestTrace> RequestTrace::OpenFile(const std::string& path, std::string& error) {
    std::string cause;
    auto file = platform::FileOutput::Open(path, cause);
    if (!file) {
        error = TraceError(path, cause);
        return nullptr;
    }
    return std::unique_ptr<RequestTrace>(new RequestTrace(std::move(file), path));
}

RequestTrace::~RequestTrace() {
    // A trace is kept even when the command ended early: it is what shows why.
    (void)Finish();
}

void RequestTrace::Failed(std::string cause) {
    if (healthy_) {
        failure_ = std::move(cause);
    }
    healthy_ = false;
}

bool RequestTrace::Finish() {
    if (finished_) {
        return healthy_;
    }
    finished_ = true;
    if (file_) {
        // A trace that lost lines is not put in place: a file there stays as it was.
        std::string cause;
        if (healthy_ && !file_->Commit(cause)) {
            Failed(TraceError(path_, cause));
        }
        file_.reset();
    } else if (stream_ != nullptr && std::fflush(stream_) != 0) {
        Failed(fmt::format("cannot write the trace: {}", std::strerror(errno)));
    }
    return healthy_;
}

void RequestTrace::Record(const ScsiRequest& request, std::span<const std::uint8_t> data,
                          const std::optional<DiskError>& error, std::uint64_t now_ms) {
    if (finished_) {
        return;
    }
    fmt::memory_buffer line;
    fmt::format_to(
        std::back_inserter(line), R"({{"seq":{},"t_ms":{},"cdb":"{:02x}","len":{},"ok":{})", seq_++,
        now_ms - start_ms_, fmt::join(request.cdb(), ""), request.transfer_length(), !error);
    if (error) {
        fmt::format_to(std::back_inserter(line), R"(,"err":"{}")", JsonEscaped(error->describe()));
    }
    if (request.is_read() && request.lba() == kReplySector && request.sector_count() == 1) {
        fmt::format_to(std::back_inserter(line), R"(,"data":"{:02x}")",
                       fmt::join(data.first(kSectorSize), ""));
    }
    line.append(std::string_view("}\n"));
    if (file_) {
        std::string cause;
        if (healthy_ && !file_->Write(std::string_view(line.data(), line.size()), cause)) {
            Failed(TraceError(path_, cause));
        }
    } else if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
               std::fflush(stream_) != 0) {
        Failed(fmt::format("cannot write the trace: {}", std::strerror(errno)));
    }
}

}  // namespace raid::device
