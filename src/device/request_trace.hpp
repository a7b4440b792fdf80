#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "device/scsi_request.hpp"

namespace raid::device {

// Writes every disk request as one JSON line:
//   {"seq":N,"t_ms":T,"cdb":"<20 hex digits>","len":L,"ok":true|false}
// and, for reads of the reply sector, also "data":"<1024 hex digits>". A trace recorded on a
// real enclosure can later be replayed against the console.
class RequestTrace {
  public:
    // Opens (truncates) the file; nullptr and a message naming the file and the cause on failure.
    static std::unique_ptr<RequestTrace> OpenFile(const std::string& path, std::string& error);

    RequestTrace(std::FILE* out, bool owns, std::uint64_t start_ms);
    ~RequestTrace();
    RequestTrace(const RequestTrace&) = delete;
    RequestTrace& operator=(const RequestTrace&) = delete;

    // Times are taken relative to this moment of the console's clock.
    void set_start_ms(std::uint64_t start_ms) { start_ms_ = start_ms; }
    void Record(const ScsiRequest& request, std::span<const std::uint8_t> data, bool ok,
                std::uint64_t now_ms);
    // False once a write to the trace file failed.
    bool healthy() const { return healthy_; }

  private:
    std::FILE* out_;
    bool owns_;
    std::uint64_t start_ms_;
    std::uint64_t seq_ = 0;
    bool healthy_ = true;
};

}  // namespace raid::device
