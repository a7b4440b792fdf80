#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "firmware/firmware_image_layout.hpp"
#include "firmware/image_file.hpp"
#include "sim/image_maker.hpp"
#include "sim/scenario.hpp"

namespace raid::testing {

// A made-up firmware image that passes every check: filler bytes with the signature, the
// format GUID, a type code, the code version and the product code in their places.
inline std::vector<std::uint8_t> MakeFirmwareImage(std::uint32_t code_version,
                                                   firmware::image::ProductCode product,
                                                   std::size_t size = 0x400) {
    namespace image = firmware::image;
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    std::ranges::copy(image::kSignature, bytes.begin() + image::kSignatureOffset);
    std::ranges::copy(image::kGuid, bytes.begin() + image::kGuidOffset);
    bytes[image::kTypeCodeOffset] = 0x01;
    for (std::size_t i = 0; i < image::kCodeVersionSize; ++i) {
        bytes[image::kCodeVersionOffset + i] =
            static_cast<std::uint8_t>(code_version >> (8 * (image::kCodeVersionSize - 1 - i)));
    }
    std::ranges::copy(product, bytes.begin() + image::kProductCodeOffset);
    return bytes;
}

using sim::ImageDefect;

// An image made for an enclosure of a scenario: its type code, code version and product code
// (as the simulated flash holds them), `size` bytes drawn from `seed`, with `defect`.
inline std::vector<std::uint8_t> MakeFirmwareImageFor(const sim::EnclosureState& enclosure,
                                                      std::uint32_t size = 0x10000,
                                                      ImageDefect defect = ImageDefect::kNone,
                                                      std::uint32_t seed = 1) {
    return sim::MakeImageFor(enclosure, size, seed, defect);
}

// Firmware files in memory. A file may claim a larger size than the bytes it holds (nothing
// may then be read), and reads may fail a number of times. A read past a file's end fails the
// test's expectations through `read_past_end`.
class MemoryImageFiles final : public firmware::ImageFiles {
  public:
    struct File {
        std::vector<std::uint8_t> bytes;
        std::uint64_t claimed_size = 0;  // 0: the size of `bytes`
        int failing_reads = 0;           // reads from `fail_from` on that fail before reads succeed
        std::uint64_t fail_from = 0;
    };

    std::unique_ptr<firmware::ImageFile> Open(const std::filesystem::path& path,
                                              std::string& error) override {
        const auto found = files.find(path.string());
        if (found == files.end()) {
            error = "No such file or directory";
            return nullptr;
        }
        return std::make_unique<Opened>(*this, found->second);
    }

    std::map<std::string, File> files;
    bool read_past_end = false;
    int reads = 0;

  private:
    class Opened final : public firmware::ImageFile {
      public:
        Opened(MemoryImageFiles& owner, File& file) : owner_(owner), file_(file) {}
        std::uint64_t Size() const override {
            return file_.claimed_size != 0 ? file_.claimed_size : file_.bytes.size();
        }
        bool Read(std::uint64_t offset, std::span<std::uint8_t> destination,
                  std::string& error) override {
            ++owner_.reads;
            if (offset + destination.size() > file_.bytes.size()) {
                owner_.read_past_end = true;
                error = "read past the end";
                return false;
            }
            if (offset >= file_.fail_from && file_.failing_reads > 0) {
                --file_.failing_reads;
                error = "Input/output error";
                return false;
            }
            std::copy_n(file_.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                        destination.size(), destination.begin());
            return true;
        }

      private:
        MemoryImageFiles& owner_;
        File& file_;
    };
};

}  // namespace raid::testing
