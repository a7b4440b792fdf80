// Loading a firmware file: the byte sum, the format, signature and product checks against an
// enclosure, and the refusals of files that are too short, too large or unreadable.
#include "firmware/firmware_image.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_image_texts.hpp"
#include "support/firmware_images.hpp"
#include "support/recording_messages.hpp"

namespace raid::firmware {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MakeFirmwareImage;
using testing::MemoryImageFiles;
using testing::RecordingMessages;
using ::testing::StartsWith;

constexpr std::uint32_t kNewer = 0x13122600;
// Every case the table builds with Enclosure{} or Image() uses this product code on both sides, so
// a product refusal needs one side changed explicitly.
constexpr image::ProductCode kProduct{0x12, 0x34};
constexpr const char* kPath = "/media/usb/update.bin";

// The enclosure side of a check: its bridge type, the firmware revision field of its
// information record (version and product code, then two more bytes) and its flash size.
struct Enclosure {
    // Zero is the bridge type under which the product check runs, and the version panels are
    // filled; the BridgeType1SkipsProduct case expects type 1 to skip both.
    device::BridgeType bridge_type = 0;
    std::uint32_t version = kNewer;
    image::ProductCode product = kProduct;
    // Left empty in most cases, so only the console's addressable limit applies; WithFlash sets it
    // to test the enclosure's own limit.
    std::optional<std::uint32_t> flash_size;
};

// Each With* helper starts from the defaults and changes one field, so a case differs from the
// accepted baseline in exactly one respect.
Enclosure WithVersion(std::uint32_t version) {
    Enclosure enclosure;
    enclosure.version = version;
    return enclosure;
}
Enclosure WithProduct(image::ProductCode product) {
    Enclosure enclosure;
    enclosure.product = product;
    return enclosure;
}
Enclosure WithBridgeType(device::BridgeType bridge_type) {
    Enclosure enclosure;
    enclosure.bridge_type = bridge_type;
    return enclosure;
}
Enclosure WithFlash(std::uint32_t flash_size) {
    Enclosure enclosure;
    enclosure.flash_size = flash_size;
    return enclosure;
}

// A file that claims `size` bytes and holds none.
MemoryImageFiles::File Claiming(std::uint64_t size) {
    MemoryImageFiles::File file;
    file.claimed_size = size;
    return file;
}
// A file whose reads from `from` on fail `times` times.
MemoryImageFiles::File Failing(std::vector<std::uint8_t> bytes, int times, std::uint64_t from = 0) {
    MemoryImageFiles::File file;
    file.bytes = std::move(bytes);
    file.failing_reads = times;
    file.fail_from = from;
    return file;
}

// Builds the enclosure's revision record with the version most significant byte first, so kNewer
// gives 0x13, 0x12, 0x26, 0x00, then the two product bytes and the characters '0' and '1'.
std::vector<std::uint8_t> Revision(const Enclosure& enclosure) {
    const std::uint32_t v = enclosure.version;
    return {static_cast<std::uint8_t>(v >> 24),
            static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v),
            enclosure.product[0],
            enclosure.product[1],
            '0',
            '1'};
}

// Takes the vector by value so a corrupted copy can be built from a fresh Image() without touching
// it.
std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t offset,
                                   std::uint8_t value) {
    bytes[offset] = value;
    return bytes;
}

std::vector<std::uint8_t> Image(std::uint32_t version = kNewer,
                                image::ProductCode product = kProduct, std::size_t size = 0x400) {
    return MakeFirmwareImage(version, product, size);
}

// Cuts a valid image to `size` bytes, keeping the header fields that precede the cut intact.
std::vector<std::uint8_t> Truncated(std::size_t size) {
    auto bytes = Image();
    bytes.resize(size);
    return bytes;
}

struct Box {
    std::string caption;
    std::string text_start;
};

// One row of the parameterised test; `boxes` lists the expected message boxes in order, matched by
// caption and by the start of their text.
struct LoadCase {
    const char* name;
    MemoryImageFiles::File file;
    std::optional<Enclosure> enclosure;
    bool loaded;
    std::vector<Box> boxes;
    std::string byte_sum;  // panel 0: kNoSum, empty for the file's byte sum, or the text
    std::vector<std::string> versions;  // panels 2 and 3; empty when they must stay untouched
};

// The byte sum panel stays untouched: the file was not read whole.
const std::string kNoSum = "-";
const std::string kError{image_text::kErrorCaption};
const std::string kWarning{image_text::kWarningCaption};
const std::string kRetry{image_text::kReadRetry};

std::vector<Box> Unreadable() {
    // Every failed try but the last shows a retry warning naming offset 0, where Failing starts
    // its failures; the last try shows the error instead.
    std::vector<Box> boxes(kImageReadTries - 1, Box{kWarning, kRetry + "0"});
    boxes.push_back({kError, "Fail to read firmware file: byte 0 could not be read"});
    return boxes;
}

std::vector<LoadCase> LoadCases() {
    // Pairs an enclosure of one version with an image of another whose product code, 0x1235,
    // differs from the enclosure's 0x1234, so only the version rule decides acceptance.
    const auto product_mismatch = [](std::uint32_t enclosure_version, std::uint32_t image_version) {
        return std::make_pair(WithVersion(enclosure_version), Image(image_version, {0x12, 0x35}));
    };
    // Either side at 0x13122500 is expected to accept the mismatched product, while both at
    // 0x13122501 are refused, as the three cases built here show.
    const auto [at_skip_enclosure, at_skip_enclosure_image] = product_mismatch(0x13122500, kNewer);
    const auto [at_skip_image, at_skip_image_image] = product_mismatch(kNewer, 0x13122500);
    const auto [above_skip, above_skip_image] = product_mismatch(0x13122501, 0x13122501);
    const std::vector<Box> not_product{{kError, std::string(image_text::kProductError)}};
    const std::vector<std::string> newer_versions{"F:13122600", "C:13122600"};
    // The version panels read enclosure first ("F:") then image ("C:"), so newer_versions means
    // both sides at kNewer.
    return {
        {"Accepted", {Image()}, Enclosure{}, true, {}, {}, newer_versions},
        {"GuidErrorOnly",
         {WithByte(WithByte(Image(), image::kGuidOffset + 15, 0x00), image::kSignatureOffset, 'X')},
         Enclosure{},
         false,
         {{kError, std::string(image_text::kGuidError)}},
         {},
         {}},
        {"SignatureErrorOnly",
         {WithByte(Image(), image::kSignatureOffset + 3, 'o')},
         Enclosure{},
         false,
         {{kError, std::string(image_text::kSignatureError)}},
         {},
         {}},
        {"ThreeBytesSumAndTooShort",
         {{0x61, 0x62, 0x63}},
         Enclosure{},
         false,
         {{kError, "The firmware file is too short: it has 3 bytes"}},
         "Chksum:00000126",
         {}},
        {"EnclosureVersionAtSkip",
         {at_skip_enclosure_image},
         at_skip_enclosure,
         true,
         {},
         {},
         {"F:13122500", "C:13122600"}},
        {"ImageVersionAtSkip",
         {at_skip_image_image},
         at_skip_image,
         true,
         {},
         {},
         {"F:13122600", "C:13122500"}},
        {"VersionsAboveSkipCompare",
         {above_skip_image},
         above_skip,
         false,
         not_product,
         {},
         {"F:13122501", "C:13122501"}},
        {"Enclosure2770Image2760",
         {Image(kNewer, {0x27, 0x60})},
         WithProduct({0x27, 0x70}),
         true,
         {},
         {},
         newer_versions},
        {"Enclosure2760Image2770",
         {Image(kNewer, {0x27, 0x70})},
         WithProduct({0x27, 0x60}),
         true,
         {},
         {},
         newer_versions},
        {"Enclosure2770Image2771",
         {Image(kNewer, {0x27, 0x71})},
         WithProduct({0x27, 0x70}),
         false,
         not_product,
         {},
         newer_versions},
        {"Enclosure2771Image2760",
         {Image(kNewer, {0x27, 0x60})},
         WithProduct({0x27, 0x71}),
         false,
         not_product,
         {},
         newer_versions},
        {"Enclosure1234Image1235",
         {Image(kNewer, {0x12, 0x35})},
         Enclosure{},
         false,
         not_product,
         {},
         newer_versions},
        {"BridgeType1SkipsProduct",
         {Image(kNewer, {0x12, 0x35})},
         WithBridgeType(1),
         true,
         {},
         {},
         {}},
        {"WithoutEnclosure", {Image(kNewer, {0x12, 0x35})}, std::nullopt, true, {}, {}, {}},
        {"OneByteShortOfProductCode",
         {Truncated(image::kMinimumSize - 1)},
         Enclosure{},
         false,
         {{kError, "The firmware file is too short: it has 161 bytes"}},
         {},
         {}},
        {"FieldsExactlyFit",
         {Truncated(image::kMinimumSize)},
         Enclosure{},
         true,
         {},
         {},
         newer_versions},
        {"LargerThanAddressable",
         Claiming(image::kMaximumSize + 1ULL),
         Enclosure{},
         false,
         {{kError,
           "The firmware file is too large: it has 8380417 bytes, at most 8380416 fit "
           "the flash the console can address"}},
         kNoSum,
         {}},
        {"LargerThanEnclosureFlash",
         {Image(kNewer, kProduct, 0x801)},
         WithFlash(0x800),
         false,
         {{kError,
           "The firmware file is too large: it has 2049 bytes, at most 2048 fit the "
           "enclosure's flash"}},
         kNoSum,
         {}},
        {"FillsEnclosureFlash",
         {Image(kNewer, kProduct, 0x800)},
         WithFlash(0x800),
         true,
         {},
         {},
         newer_versions},
        {"Unreadable", Failing(Image(), 1000), Enclosure{}, false, Unreadable(), kNoSum, {}},
        {"ReadFailsOnceThenReads",
         Failing(Image(), 1),
         Enclosure{},
         true,
         {{kWarning, kRetry + "0"}},
         {},
         newer_versions},
    };
}

// Each LoadCase runs the same sequence: build the in-memory file, an optional target from the
// enclosure, then one Load and checks of its return value, state and messages.
class FirmwareImageLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(FirmwareImageLoadTest, ChecksInOrder) {
    const LoadCase& c = GetParam();
    MemoryImageFiles files;
    files.files[kPath] = c.file;
    RecordingMessages messages;
    std::vector<std::uint8_t> revision;
    std::optional<ImageTarget> target;
    // Without an enclosure no target is passed, and the cases expect no product check and
    // untouched version panels.
    if (c.enclosure) {
        revision = Revision(*c.enclosure);
        // The revision vector outlives the target built from it, since both live until the end of
        // the test.
        target = ImageTarget{c.enclosure->bridge_type, revision, c.enclosure->flash_size};
    }

    FirmwareImage image;
    // Load's return value must agree with loaded(), which is checked separately just below.
    EXPECT_EQ(image.Load(files, kPath, target, messages), c.loaded);

    EXPECT_EQ(image.loaded(), c.loaded);
    // No case may read beyond the file's bytes, including the truncated and failing files.
    EXPECT_FALSE(files.read_past_end);
    // A loaded image holds the file exactly; a refused one holds nothing and its failure text
    // begins with the path.
    if (c.loaded) {
        EXPECT_THAT(image.bytes(), ElementsAreArray(c.file.bytes));
        EXPECT_THAT(image.failure(), IsEmpty());
    } else {
        EXPECT_THAT(image.bytes(), IsEmpty());
        EXPECT_THAT(image.failure(), StartsWith(kPath));
    }
    // ASSERT stops here on a count mismatch so the loop below never indexes past either vector.
    ASSERT_EQ(messages.shown.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(messages.shown[i].caption, c.boxes[i].caption) << "box " << i;
        EXPECT_THAT(messages.shown[i].text, StartsWith(c.boxes[i].text_start)) << "box " << i;
    }
    // The file name is posted to the error panel in every case, accepted or refused, exactly once.
    EXPECT_THAT(messages.Panel(platform::kErrorPanel), ElementsAre(std::string("File:") + kPath));

    // The byte sum is shown for every file read whole, whether it then passes or not.
    if (c.byte_sum == kNoSum) {
        // An empty panel here shows the file was refused before being read whole, as for the size
        // checks and the unreadable file.
        EXPECT_THAT(messages.Panel(image_text::kByteSumPanel), IsEmpty());
    } else {
        // For ThreeBytesSumAndTooShort the sum is 0x61 + 0x62 + 0x63 = 294 = 0x126, shown as
        // "Chksum:00000126" even though the file is then refused as too short.
        EXPECT_THAT(
            messages.Panel(image_text::kByteSumPanel),
            ElementsAre(c.byte_sum.empty() ? fmt::format("Chksum:{:08X}", ByteSum(c.file.bytes))
                                           : c.byte_sum));
    }
    // Joining the two panels lets one comparison check both their contents and that neither was
    // written when c.versions is empty.
    std::vector<std::string> versions = messages.Panel(image_text::kEnclosureVersionPanel);
    const auto image_versions = messages.Panel(image_text::kImageVersionPanel);
    versions.insert(versions.end(), image_versions.begin(), image_versions.end());
    EXPECT_EQ(versions, c.versions);
}

// Names each instantiated test after its case so a failure report shows which row failed.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareImageLoadTest, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImageTest, TooLargeFileIsNeverRead) {
    MemoryImageFiles files;
    // 2^33 bytes is far above kMaximumSize, so the size alone must refuse the file before any
    // read.
    files.files[kPath] = Claiming(std::uint64_t{1} << 33);
    RecordingMessages messages;
    FirmwareImage image;
    EXPECT_FALSE(image.Load(files, kPath, std::nullopt, messages));
    // Zero reads confirms the size check uses the claimed size rather than reading the content.
    EXPECT_EQ(files.reads, 0);
}

// A failing read in the second piece of a larger file is reported with its place, read again,
// and the image still holds the file byte for byte.
TEST(FirmwareImageTest, RetriedReadKeepsEveryByte) {
    MemoryImageFiles files;
    // At 0x18000 bytes, a failure from offset 0x10000 (65536) falls past the first 64 KiB, and the
    // warning text ends with that offset.
    const auto bytes = Image(kNewer, kProduct, 0x18000);
    files.files[kPath] = Failing(bytes, 1, 0x10000);
    RecordingMessages messages;
    FirmwareImage image;
    ASSERT_TRUE(image.Load(files, kPath, std::nullopt, messages));
    EXPECT_THAT(messages.shown, ElementsAre(RecordingMessages::Shown{kRetry + "65536", kWarning}));
    EXPECT_THAT(image.bytes(), ElementsAreArray(bytes));
    // The byte sum is taken over the bytes after the retry, so it matches a sum over the original
    // file.
    EXPECT_EQ(image.byte_sum(), ByteSum(bytes));
}

// A second file releases the first image, even when the second file then fails.
TEST(FirmwareImageTest, SecondLoadReleasesTheFirst) {
    MemoryImageFiles files;
    files.files["good.bin"] = {Image()};
    // Zeroing the first GUID byte makes this file fail its format check after being read.
    files.files["bad-guid.bin"] = {WithByte(Image(), image::kGuidOffset, 0)};
    files.files["other.bin"] = {Image(kNewer, kProduct, 0x300)};
    RecordingMessages messages;
    FirmwareImage image;

    ASSERT_TRUE(image.Load(files, "good.bin", std::nullopt, messages));
    // After a refused load loaded() is false, so the earlier good image is not kept.
    EXPECT_FALSE(image.Load(files, "bad-guid.bin", std::nullopt, messages));
    EXPECT_FALSE(image.loaded());

    ASSERT_TRUE(image.Load(files, "good.bin", std::nullopt, messages));
    // A file the store does not hold is also a failed load and also drops the previous image.
    EXPECT_FALSE(image.Load(files, "missing.bin", std::nullopt, messages));
    EXPECT_FALSE(image.loaded());

    ASSERT_TRUE(image.Load(files, "good.bin", std::nullopt, messages));
    // Replacing a 0x400 byte image with a 0x300 byte one must leave size() at the new file's 768
    // bytes.
    ASSERT_TRUE(image.Load(files, "other.bin", std::nullopt, messages));
    EXPECT_EQ(image.size(), 0x300u);
}

// Files on disk: one that cannot be opened names the file and the system's cause.
TEST(FirmwareImageTest, LocalFiles) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "firmware_image_test";
    std::filesystem::create_directories(dir);
    const auto bytes = Image();
    {
        std::ofstream out(dir / "good.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    LocalImageFiles files;
    RecordingMessages messages;
    FirmwareImage image;

    ASSERT_TRUE(image.Load(files, dir / "good.bin", std::nullopt, messages));
    EXPECT_THAT(image.bytes(), ElementsAreArray(bytes));

    EXPECT_FALSE(image.Load(files, dir / "missing.bin", std::nullopt, messages));
    // An unopenable file shows the generic open-failure box, while the path and the system's cause
    // go into failure().
    EXPECT_EQ(messages.shown.back(),
              (RecordingMessages::Shown{std::string(image_text::kOpenFailed), kError}));
    EXPECT_THAT(image.failure(), AllOf(HasSubstr((dir / "missing.bin").string()),
                                       HasSubstr("No such file or directory")));

    // Passing the directory itself must be refused with its own reason rather than an open or read
    // failure.
    EXPECT_FALSE(image.Load(files, dir, std::nullopt, messages));
    EXPECT_THAT(image.failure(), HasSubstr("it is a directory"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace raid::firmware
