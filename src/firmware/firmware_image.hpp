#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/command_reply.hpp"
#include "firmware/image_file.hpp"
#include "platform/user_messages.hpp"

namespace raid::firmware {

// The enclosure an image is checked against.
struct ImageTarget {
    device::BridgeType bridge_type = 0;
    // The information record's firmware revision field: the firmware version (big-endian) and
    // the product code at its start.
    std::span<const std::uint8_t> firmware_revision;
    // The enclosure's flash size, when known.
    std::optional<std::uint32_t> flash_size;
};

// Reads of one place in a file before the file is refused as unreadable.
inline constexpr int kImageReadTries = 3;

// The one loaded firmware file: its bytes, whole. Empty means no image is loaded.
class FirmwareImage {
  public:
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    bool loaded() const { return !bytes_.empty(); }
    // The file's byte sum, modulo 2^32, of the last file read (kept when the image is refused).
    std::uint32_t byte_sum() const { return byte_sum_; }
    // Why the last load failed, with the file and the cause; empty after a load that passed.
    const std::string& failure() const { return failure_; }

    // Releases the current image and loads the file at `path`: reads it whole and checks it,
    // with the status panels and message boxes described in firmware_image.cpp. Without a
    // target, the checks that need an enclosure are left out. True when an image passed every
    // check and is loaded; otherwise no image is loaded.
    bool Load(ImageFiles& files, const std::filesystem::path& path,
              const std::optional<ImageTarget>& target, platform::UserMessages& messages);

    // Frees the bytes.
    void Release();

  private:
    bool Read(ImageFile& file, const std::filesystem::path& path, platform::UserMessages& messages);
    bool Refuse(std::string failure, std::string_view text, platform::UserMessages& messages);

    std::vector<std::uint8_t> bytes_;
    std::uint32_t byte_sum_ = 0;
    std::string failure_;
};

// The versions an upgrade compares, as the status bar and the upgrade's question show them:
// "F:13122500" from the enclosure's firmware revision field, "C:13122501" from an image's
// header. Empty when the bytes end before the version does.
std::string EnclosureVersionText(std::span<const std::uint8_t> firmware_revision);
std::string ImageVersionText(std::span<const std::uint8_t> image);

// The byte sum shown for a file: each byte as 0-255, added modulo 2^32.
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes);

}  // namespace raid::firmware
