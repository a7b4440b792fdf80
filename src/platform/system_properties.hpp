#pragma once

#include <string>
#include <string_view>

namespace raid::platform {

// Facts about the host the console runs on, asked for the way Windows Management
// Instrumentation names them: a management class ("Win32_BaseBoard") and one of its properties
// ("Product"). Each platform answers the few pairs the console asks for from its own sources.
class SystemProperties {
  public:
    virtual ~SystemProperties() = default;

    // The first non-empty value of `property` among the instances of the management class
    // `class_name`, as text; an array value is its elements joined by ", ". Empty text when no
    // instance has a non-empty value, the pair is unknown, or the query fails.
    virtual std::string QuerySystemProperty(std::string_view class_name,
                                            std::string_view property) = 0;
};

}  // namespace raid::platform
