/*
 * Opens firmware images on the local filesystem through C stdio and serves positioned reads from
 * them. Open refuses directories, opens the file in binary mode and takes its size once, so Size
 * reports the length as it was at open time. Each Read seeks to its offset and must fill the whole
 * destination; otherwise it puts the cause into `error` and clears the stream's flags so a later
 * Read can try again.
 */
#include "firmware/image_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace raid::firmware {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, CloseFile>;

class LocalImageFile final : public ImageFile {
  public:
    LocalImageFile(FileHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t Size() const override { return size_; }

    bool Read(std::uint64_t offset, std::span<std::uint8_t> destination,
              std::string& error) override {
        // fseek takes a long, so a larger offset is refused here instead of being wrapped by the
        // cast.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
            error = std::make_error_code(std::errc::value_too_large).message();
            return false;
        }
        errno = 0;
        if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) {
            error = std::strerror(errno);
            return false;
        }
        const std::size_t got = std::fread(destination.data(), 1, destination.size(), file_.get());
        if (got == destination.size()) {
            return true;
        }
        // A short count is either a stream error or end of file; reaching the end short of the
        // size Open recorded means the file was truncated after it was opened.
        if (std::ferror(file_.get()) != 0) {
            error = errno != 0 ? std::strerror(errno) : "read error";
        } else {
            error = "the file ended early (it shrank while being read)";
        }
        // Resets the error and end-of-file flags, which would otherwise stay set on this handle
        // for the next Read.
        std::clearerr(file_.get());
        return false;
    }

  private:
    FileHandle file_;
    std::uint64_t size_;
};

}  // namespace

std::unique_ptr<ImageFile> LocalImageFiles::Open(const std::filesystem::path& path,
                                                 std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = "it is a directory";
        return nullptr;
    }
    errno = 0;
    FileHandle file(std::fopen(path.string().c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return nullptr;
    }
    const std::uint64_t size = std::filesystem::file_size(path, code);
    if (code) {
        error = code.message();
        return nullptr;
    }
    return std::make_unique<LocalImageFile>(std::move(file), size);
}

}  // namespace raid::firmware
