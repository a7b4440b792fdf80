// A firmware file picked for an upgrade: read (with reads that fail and are tried again) and
// checked against an enclosure, or refused. What passes is exactly the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "firmware/firmware_image.hpp"
#include "firmware/image_file.hpp"
#include "fuzz_input.hpp"

namespace {

using raid::firmware::ImageFile;

// The file is the rest of the input; its first `failing_reads` reads fail.
class InputFile final : public ImageFile {
  public:
    InputFile(std::span<const std::uint8_t> bytes, int failing_reads)
        : bytes_(bytes), failing_reads_(failing_reads) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> destination,
              std::string& error) override {
        // Each of the first `failing_reads` calls fails with an error text, whatever the offset.
        // This exercises the loader's retries.
        if (failing_reads_ > 0) {
            --failing_reads_;
            error = "Input/output error";
            return false;
        }
        // The size is compared against the room left after `offset`, so the check cannot overflow.
        // For a 10-byte file, offset 8 and a 3-byte destination trap because 3 > 2.
        if (offset > bytes_.size() || destination.size() > bytes_.size() - offset) {
            __builtin_trap();  // the loader reads only inside the file
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), destination.size(),
                    destination.begin());
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    int failing_reads_;
};

class InputFiles final : public raid::firmware::ImageFiles {
  public:
    InputFiles(std::span<const std::uint8_t> bytes, int failing_reads)
        : bytes_(bytes), failing_reads_(failing_reads) {}
    // Each open gets a fresh file with the full count of failing reads. The path is ignored, and
    // this method never returns null.
    std::unique_ptr<ImageFile> Open(const std::filesystem::path&, std::string&) override {
        return std::make_unique<InputFile>(bytes_, failing_reads_);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    int failing_reads_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raid;
    fuzz::FuzzInput input(data, size);
    // Bit 0 gives a target, bit 1 its bridge type, bit 2 a flash size, and bits 3–4 the failing
    // reads (0 to 3).
    const std::uint8_t switches = input.Byte();
    const auto flash = input.Block<4>();
    // Between 0 and 8 of the 8 revision bytes are used.
    const std::size_t revision_size = input.Byte() % 9;
    const auto revision = input.Block<8>();

    std::optional<firmware::ImageTarget> target;
    if ((switches & 0x01) != 0) {
        target = firmware::ImageTarget{};
        target->bridge_type = (switches >> 1) & 0x01;
        target->firmware_revision = std::span(revision).first(revision_size);
        if ((switches & 0x04) != 0) {
            // Big-endian: bytes 00 08 00 00 give 0x00080000.
            target->flash_size = std::uint32_t{flash[0]} << 24 | std::uint32_t{flash[1]} << 16 |
                                 std::uint32_t{flash[2]} << 8 | std::uint32_t{flash[3]};
        }
    }
    const int failing_reads = (switches >> 3) & 0x03;

    InputFiles files(input.Rest(), failing_reads);
    fuzz::SilentMessages messages;
    firmware::FirmwareImage image;
    const bool loaded = image.Load(files, "fuzz.bin", target, messages);
    // The result must match `loaded()`. A loaded image must hold exactly the file's bytes, and a
    // refusal must carry a failure text.
    if (loaded != image.loaded() || (loaded && !std::ranges::equal(image.bytes(), input.Rest())) ||
        (!loaded && image.failure().empty())) {
        __builtin_trap();
    }
    return 0;
}
