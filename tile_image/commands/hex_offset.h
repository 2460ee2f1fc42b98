// An offset as --offset takes it and export records it in the Offset text: hexadecimal from
// 0 to ff, with or without 0x. One reader for the option and the text, so that a picture's
// record is read exactly as the option that wrote it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tile_image {

inline bool parseHexOffset(std::string_view digits, std::uint8_t& offset) {
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        return false;
    }
    unsigned value = 0;
    for (const char c : digits) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0 || value > 0xFF) {
            return false;
        }
        value = 16 * value + static_cast<unsigned>(digit);
    }
    if (value > 0xFF) {
        return false;
    }
    offset = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace tile_image
