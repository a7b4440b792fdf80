/*
 * Builds the lines about this computer from the platform's property source (WMI on Windows, the
 * Linux properties elsewhere).
 */
#include "console/host_information.hpp"

#include "events/system_information.hpp"

#ifdef _WIN32
#include "os/windows/wmi_system_properties.hpp"
#else
#include "os/linux/linux_system_properties.hpp"
#endif

namespace raid::console {

std::vector<std::string> HostInformation() {
#ifdef _WIN32
    os::windows::WmiSystemProperties properties;
#else
    os::linux_os::LinuxSystemProperties properties;
#endif
    return events::BuildSystemInfoBlock(properties);
}

}  // namespace raid::console
