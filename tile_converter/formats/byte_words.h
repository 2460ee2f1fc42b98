// Loading and storing eight bytes as one 64-bit word, byte i in bits 8i to 8i + 7, the same
// on every byte order: one load or store, with the bytes swapped on big-endian machines.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tilvex {

constexpr std::uint64_t swapByteOrder(std::uint64_t word) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) {
        swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFFU);
    }
    return swapped;
}

inline std::uint64_t loadEightBytes(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? word : swapByteOrder(word);
}

inline void storeEightBytes(std::uint8_t* bytes, std::uint64_t word) {
    if constexpr (std::endian::native != std::endian::little) {
        word = swapByteOrder(word);
    }
    std::memcpy(bytes, &word, sizeof word);
}

}  // namespace tilvex
