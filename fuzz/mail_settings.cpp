// The text of the mail settings file: used whole, or refused with the line and the reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/linux/ini_settings_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raid::os::linux_os;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SettingsValues values;
    SettingsTextFault fault;
    const bool parsed = ParseSettingsText(text, values, fault);
    if (!parsed && fault.reason.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    if (!parsed && !values.empty()) {
        __builtin_trap();  // never half-loaded
    }
    return 0;
}
