#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace raid::model {

// The attribute's name, "Reallocated sector count"; "UnKnown" for an id the table lacks.
std::string_view SmartAttributeName(std::uint8_t id);
// "05-Reallocated sector count"; an id the table lacks: "AAh-UnKnown".
std::string SmartAttributeLabel(std::uint8_t id);

}  // namespace raid::model
