/*
 * Vets a two-character colour argument and turns it into a number. Conversion does no vetting of
 * its own: text without a leading hexadecimal digit simply gives 0, so callers check first.
 */
#include "attribute_text.h"

namespace huesay {
namespace {

constexpr std::uint32_t kLargestSigned32 = 0x7FFFFFFFU;

std::uint32_t hexDigitValue(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= '9') {
        return byte - static_cast<std::uint32_t>('0');
    }
    // Clearing bit 0x20 folds lower case onto upper: 'a' (0x61) becomes 0x41, giving 10.
    return (byte & ~0x20U) - static_cast<std::uint32_t>('A') + 10;
}

}  // namespace

bool isNotHexDigit(char c) {
    // Deliberately signed: bytes from 0x80 up become negative and match no digit.
    const int value = static_cast<signed char>(c);  // NOLINT(bugprone-signed-char-misuse)
    const bool decimalDigit = static_cast<unsigned>(value - 0x30) <= 9;
    const bool letterDigit = static_cast<unsigned>((value & ~0x20) - 0x41) <= 5;
    return !(decimalDigit || letterDigit);
}

bool isBadAttributeText(const char* text) {
    if (text[0] == '\0') {
        return true;
    }
    if (text[0] == text[1]) {
        return true;
    }
    return isNotHexDigit(text[0]) || isNotHexDigit(text[1]);
}

std::uint16_t convertAttributeText(const char* text) {
    std::uint32_t value = 0;
    for (const char* next = text; !isNotHexDigit(*next); ++next) {
        // Tested before shifting, so nothing overflows. "80000000" reaches 0x8000000 after seven
        // digits, saturates on the eighth and yields 0xFFFF.
        value = value > (kLargestSigned32 >> 4) ? kLargestSigned32 : (value << 4) | hexDigitValue(*next);
    }
    return static_cast<std::uint16_t>(value & 0xFFFFU);
}

}  // namespace huesay
