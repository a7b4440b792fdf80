/*
 * Checks the system information block built from property queries. FakeSystemProperties answers
 * from a table, and BuildSystemInfoBlock turns the answers into five lines that each begin with a
 * line feed. JoinSystemInfo then joins those lines into one text. A query with no table entry
 * comes back empty and leaves its label with nothing after it.
 */
#include "events/system_information.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace raid::events {
namespace {

using ::testing::ElementsAre;

// Answers from a table of (class, property) pairs; anything else fails as an empty answer.
class FakeSystemProperties final : public platform::SystemProperties {
  public:
    explicit FakeSystemProperties(std::map<std::pair<std::string, std::string>, std::string> values)
        : values_(std::move(values)) {}

    std::string QuerySystemProperty(std::string_view class_name,
                                    std::string_view property) override {
        // The lookup key pairs class and property; a miss returns an empty string, which is how a
        // failed query reaches the block.
        const auto it = values_.find({std::string(class_name), std::string(property)});
        return it != values_.end() ? it->second : std::string();
    }

  private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

TEST(SystemInfoBlock, FiveLinesEachStartingWithALineFeed) {
    FakeSystemProperties properties({
        {{"Win32_BaseBoard", "Manufacturer"}, "ASUSTeK COMPUTER INC."},
        {{"Win32_BaseBoard", "Product"}, "P8H61-M LX"},
        {{"Win32_Bus", "SystemName"}, "OFFICE-PC"},
        {{"Win32_NetworkAdapterConfiguration", "IPAddress"}, "192.168.1.20, fe80::1"},
    });
    // The motherboard line joins manufacturer and product with " - ", so two failed queries still
    // leave the dash.
    EXPECT_THAT(BuildSystemInfoBlock(properties),
                ElementsAre("\n=========== [System Information] ==============",
                            "\nMotherBoard : ASUSTeK COMPUTER INC. - P8H61-M LX",
                            "\nSystem Name : OFFICE-PC", "\nIP Address  : 192.168.1.20, fe80::1",
                            "\n==============================================="));
}

TEST(SystemInfoBlock, FailedQueriesLeaveTheLabelsWithEmptyText) {
    FakeSystemProperties properties({});
    const std::vector<std::string> block = BuildSystemInfoBlock(properties);
    EXPECT_THAT(block, ElementsAre("\n=========== [System Information] ==============",
                                   "\nMotherBoard :  - ", "\nSystem Name : ", "\nIP Address  : ",
                                   "\n==============================================="));
    // Each line carries its own leading line feed, so the join adds no separator.
    EXPECT_EQ(JoinSystemInfo(block),
              "\n=========== [System Information] =============="
              "\nMotherBoard :  - \nSystem Name : \nIP Address  : "
              "\n===============================================");
}

}  // namespace
}  // namespace raid::events
