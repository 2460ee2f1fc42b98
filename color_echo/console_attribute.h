// The console's character colour attribute: bits 0-3 foreground, bits 4-7 background
// (bit 0 blue, bit 1 green, bit 2 red, bit 3 bright), the higher bits as the platform
// defines them. Both operations work on the console of standard output and never fail
// visibly: when standard output is no console, getting gives 0x07 and setting does nothing.
#pragma once

#include <cstdint>

namespace huesay {

inline constexpr std::uint16_t kDefaultAttribute = 0x07;

std::uint16_t getConsoleAttribute();
void setConsoleAttribute(std::uint16_t attribute);

}  // namespace huesay
