#pragma once

#include <string_view>

// What loading a firmware file shows the user.
namespace raid::firmware::image_text {

inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kWarningCaption = "Warning:";

// Status bar panels: the byte sum, the enclosure's and the image's versions. The file name goes
// into the error panel.
inline constexpr int kByteSumPanel = 0;
inline constexpr int kEnclosureVersionPanel = 2;
inline constexpr int kImageVersionPanel = 3;

inline constexpr std::string_view kFilePrefix = "File:";
inline constexpr std::string_view kByteSumPrefix = "Chksum:";
inline constexpr std::string_view kEnclosureVersionPrefix = "F:";
inline constexpr std::string_view kImageVersionPrefix = "C:";

inline constexpr std::string_view kOpenFailed = "Fail to open firmware file";
// Followed by the index of the byte in decimal.
inline constexpr std::string_view kReadRetry = "Error read from Source file. ByteCount = ";
inline constexpr std::string_view kGuidError =
    "Threr are GUID error in the firmware file.\nPlease check it.";
inline constexpr std::string_view kSignatureError =
    "Threr are METADATA_SINGATURE error in the firmware file.\nPlease check it.";
inline constexpr std::string_view kProductError =
    "The firmware is not for this product.\nPlease check it.";

// fmt patterns. Unreadable: the byte index, the tries, the file, the cause.
inline constexpr std::string_view kReadFailed =
    "Fail to read firmware file: byte {} could not be read in {} tries.\n{}: {}\n"
    "Please copy the file to a local disk and choose it again.";
// Too short: the file's size, the smallest size.
inline constexpr std::string_view kTooShort =
    "The firmware file is too short: it has {} bytes, a firmware image has at least {}.\n"
    "Please check it.";
// Too large: the file's size, the largest size and what bounds it.
inline constexpr std::string_view kTooLarge =
    "The firmware file is too large: it has {} bytes, at most {} fit {}.\nPlease check it.";
inline constexpr std::string_view kAddressableBound = "the flash the console can address";
inline constexpr std::string_view kEnclosureBound = "the enclosure's flash";

}  // namespace raid::firmware::image_text
