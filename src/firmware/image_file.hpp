#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace raid::firmware {

// One firmware file opened for reading.
class ImageFile {
  public:
    virtual ~ImageFile() = default;
    // The file's length in bytes.
    virtual std::uint64_t Size() const = 0;
    // Reads destination.size() bytes from `offset`. On failure returns false and sets `error` to
    // the cause (the system's text); the caller names the file.
    virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> destination,
                      std::string& error) = 0;
};

// Opens firmware files.
class ImageFiles {
  public:
    virtual ~ImageFiles() = default;
    // On failure returns nullptr and sets `error` to the cause (the system's text).
    virtual std::unique_ptr<ImageFile> Open(const std::filesystem::path& path,
                                            std::string& error) = 0;
};

// Files of the local filesystems, through the C library.
class LocalImageFiles final : public ImageFiles {
  public:
    std::unique_ptr<ImageFile> Open(const std::filesystem::path& path, std::string& error) override;
};

}  // namespace raid::firmware
