#pragma once

#include <string>
#include <string_view>

#include "platform/system_properties.hpp"

namespace raid::os::windows {

// The host's system properties from Windows Management Instrumentation, namespace
// "root\cimv2". Each query lists every instance of the class ("Select * from " + class) and
// returns the first non-empty value of the property, named exactly (case-sensitive); array
// values are their elements joined by ", ". Empty text when no instance has a value, the class
// name is not a plain identifier, or any step fails. Text is UTF-8.
//
// COM must already be initialised on the calling thread (the main window does so, with its
// process security, before it builds the system information); this class neither initialises
// nor uninitialises it. Each query waits at most kNextTimeoutMs for each instance, so a stalled
// management service delays start-up by a bounded time instead of hanging it.
class WmiSystemProperties final : public platform::SystemProperties {
  public:
    static constexpr long kNextTimeoutMs = 10'000;

    std::string QuerySystemProperty(std::string_view class_name,
                                    std::string_view property) override;
};

}  // namespace raid::os::windows
