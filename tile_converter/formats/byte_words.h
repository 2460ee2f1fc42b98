// Loading and storing eight bytes as one 64-bit word, byte i in bits 8i to 8i + 7,
// the same on every byte order (compilers turn these loops into one load or store).
#pragma once

#include <cstdint>

namespace tilvex {

inline std::uint64_t loadEightBytes(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return word;
}

inline void storeEightBytes(std::uint8_t* bytes, std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

}  // namespace tilvex
