/*
 * Builds the labelled system-information lines from four property queries and joins them into one
 * text; the labels and rules carry their own leading line feeds.
 */
#include "events/system_information.hpp"

#include <string_view>

namespace raid::events {

namespace {

constexpr std::string_view kTopRule = "\n=========== [System Information] ==============";
constexpr std::string_view kMotherBoardLabel = "\nMotherBoard : ";
constexpr std::string_view kSystemNameLabel = "\nSystem Name : ";
constexpr std::string_view kIpAddressLabel = "\nIP Address  : ";
constexpr std::string_view kBottomRule = "\n===============================================";
constexpr std::string_view kBoardSeparator = " - ";

// The class names handed to QuerySystemProperty together with a property name; each query yields
// one string.
constexpr std::string_view kBaseBoardClass = "Win32_BaseBoard";
constexpr std::string_view kBusClass = "Win32_Bus";
constexpr std::string_view kAdapterConfigurationClass = "Win32_NetworkAdapterConfiguration";

}  // namespace

std::vector<std::string> BuildSystemInfoBlock(platform::SystemProperties& properties) {
    const std::string manufacturer =
        properties.QuerySystemProperty(kBaseBoardClass, "Manufacturer");
    const std::string product = properties.QuerySystemProperty(kBaseBoardClass, "Product");
    const std::string system_name = properties.QuerySystemProperty(kBusClass, "SystemName");
    const std::string addresses =
        properties.QuerySystemProperty(kAdapterConfigurationClass, "IPAddress");
    // The motherboard line joins manufacturer and product with " - ", so even when both queries
    // fail the separator still follows the label.
    return {
        std::string(kTopRule),
        std::string(kMotherBoardLabel) + manufacturer + std::string(kBoardSeparator) + product,
        std::string(kSystemNameLabel) + system_name,
        std::string(kIpAddressLabel) + addresses,
        std::string(kBottomRule),
    };
}

std::string JoinSystemInfo(const std::vector<std::string>& lines) {
    // Plain concatenation: for the five built lines the result starts with a line feed and has no
    // trailing one.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

}  // namespace raid::events
