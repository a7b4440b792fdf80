// The simulated flash holds a firmware image that the console's checks accept for the enclosure
// that holds it, and images made for an enclosure fail exactly the check their defect names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/firmware_image.hpp"
#include "firmware/firmware_image_layout.hpp"
#include "firmware/firmware_image_texts.hpp"
#include "model/status_layout.hpp"
#include "sim/controller_model.hpp"
#include "support/discovery_rig.hpp"
#include "support/firmware_images.hpp"

namespace raid::sim {
namespace {

using raid::testing::DiscoveryRig;
using raid::testing::ImageDefect;
using raid::testing::MakeFirmwareImageFor;
using raid::testing::MemoryImageFiles;
using raid::testing::RecordingMessages;

Scenario WithMarkerPair(std::uint8_t pair) {
    Scenario scenario = DefaultScenario();
    scenario.disks[1].enclosure->marker_pair = pair;
    return scenario;
}

// The enclosure as discovery found it, the target of the checks.
struct Found {
    explicit Found(const Scenario& scenario) : rig(scenario) {
        found = rig.DiscoverAndPublish();
        const auto& info = rig.records.information[1];
        target.bridge_type = rig.records.runtime[0].bridge_type;
        target.firmware_revision =
            std::span(info).subspan(model::info::kFirmware, model::info::kFirmwareSize);
        target.flash_size = firmware::kFlashSize;
    }

    // Loads `bytes` as a file against the enclosure; true when every check passed.
    bool Load(const std::vector<std::uint8_t>& bytes) {
        files.files["image.bin"] = {bytes};
        messages = RecordingMessages{};
        return image.Load(files, "image.bin", target, messages);
    }

    DiscoveryRig rig;
    std::size_t found = 0;
    firmware::ImageTarget target;
    MemoryImageFiles files;
    RecordingMessages messages;
    firmware::FirmwareImage image;
};

TEST(SimFlashImage, TheFlashHoldsAnImageForItsOwnEnclosure) {
    for (const std::uint8_t pair : {0, 1}) {
        SCOPED_TRACE("marker pair " + std::to_string(pair));
        Found enclosure(WithMarkerPair(pair));
        ASSERT_EQ(enclosure.found, 1u);
        ASSERT_EQ(enclosure.target.bridge_type, pair);
        const auto flash = enclosure.rig.disks.enclosure(1)->flash().bytes();
        // Discovery read the type code out of the flash.
        EXPECT_EQ(enclosure.rig.records.runtime[0].firmware_type,
                  flash[firmware::image::kTypeCodeOffset]);
        EXPECT_TRUE(enclosure.Load({flash.begin(), flash.end()})) << enclosure.image.failure();
        if (pair == 0) {
            // The product was compared: the versions are those of the image the controller runs.
            const auto enclosure_version = enclosure.messages.Panel(2);
            const auto image_version = enclosure.messages.Panel(3);
            ASSERT_EQ(enclosure_version.size(), 1u);
            ASSERT_EQ(image_version.size(), 1u);
            const std::uint32_t version = DefaultEnclosure().flash.code_version;
            ASSERT_GT(version, firmware::image::kProductCheckAbove);
            EXPECT_EQ(enclosure_version[0], fmt::format("F:{:X}", version));
            EXPECT_EQ(image_version[0], fmt::format("C:{:X}", version));
        }
    }
}

// Each defect fails its own check and no other; the type code is not a check of loading (the
// upgrade compares it), so an image of another type loads and differs at byte 0x95. The
// product is compared only for marker pair 0.
TEST(SimFlashImage, MadeImagesFailTheCheckTheirDefectNames) {
    namespace text = firmware::image_text;
    struct Case {
        ImageDefect defect;
        std::string error_pair_0;  // the start of the message box; empty: loads
        std::string error_pair_1;
    };
    const std::string too_short = "The firmware file is too short";
    const Case cases[] = {
        {ImageDefect::kNone, "", ""},
        {ImageDefect::kFormatId, std::string(text::kGuidError), std::string(text::kGuidError)},
        {ImageDefect::kSignature, std::string(text::kSignatureError),
         std::string(text::kSignatureError)},
        {ImageDefect::kProduct, std::string(text::kProductError), ""},
        {ImageDefect::kTypeCode, "", ""},
        {ImageDefect::kTooShort, too_short, too_short},
    };
    for (const std::uint8_t pair : {0, 1}) {
        const Scenario scenario = WithMarkerPair(pair);
        Found enclosure(scenario);
        const EnclosureState& state = *scenario.disks[1].enclosure;
        for (const Case& c : cases) {
            SCOPED_TRACE("marker pair " + std::to_string(pair) + ", defect " +
                         std::to_string(static_cast<int>(c.defect)));
            const auto bytes = MakeFirmwareImageFor(state, 0x7F000, c.defect);
            const std::string& error = pair == 0 ? c.error_pair_0 : c.error_pair_1;
            EXPECT_EQ(enclosure.Load(bytes), error.empty());
            if (error.empty()) {
                EXPECT_TRUE(enclosure.messages.shown.empty());
                EXPECT_EQ(bytes.size(), 0x7F000u);
            } else {
                ASSERT_EQ(enclosure.messages.shown.size(), 1u);
                EXPECT_TRUE(enclosure.messages.shown[0].text.starts_with(error))
                    << enclosure.messages.shown[0].text;
            }
            const bool same_type = bytes[firmware::image::kTypeCodeOffset] ==
                                   enclosure.rig.records.runtime[0].firmware_type;
            if (c.defect != ImageDefect::kTooShort) {
                EXPECT_EQ(same_type, c.defect != ImageDefect::kTypeCode);
            }
        }
    }
}

}  // namespace
}  // namespace raid::sim
