// Checking and converting the attribute argument.
#pragma once

#include <cstdint>

namespace huesay {

// True unless the character is one of the 22 hexadecimal digits 0-9, A-F, a-f. The
// character is taken as a signed 8-bit value, so no byte from 0x80 up is a digit.
bool isNotHexDigit(char c);

// True when the text is not acceptable as an attribute: its first two characters are the
// same byte, or either is no hexadecimal digit. Nothing after them is looked at, and
// nothing after the terminating zero of an empty text.
bool isBadAttributeText(const char* text);

// The attribute of an accepted text: its leading hexadecimal digits read as a number that
// saturates at the largest signed 32-bit value, of which the low 16 bits are kept.
std::uint16_t convertAttributeText(const char* text);

}  // namespace huesay
