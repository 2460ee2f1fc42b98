// A slow, bit-by-bit model of the eight tile formats, written from the format
// description alone and shared with no product code: each bit of a tile is located by
// its own formula. Tests and fuzzers hold the real codecs against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reference {

// Where bit `bit` of pixel (x, y) lives: tile byte and bit within the byte (7 = most
// significant).
struct BitPlace {
    std::size_t byte;
    int bitInByte;
};

inline BitPlace planarPlace(int bpp, int x, int y, int bit) {
    std::size_t byte = 0;
    if (bit < 2) {
        byte = static_cast<std::size_t>(2 * y + bit);
    } else if (bpp == 3) {
        byte = static_cast<std::size_t>(16 + y);
    } else {
        byte = static_cast<std::size_t>(16 * (bit / 2) + 2 * y + bit % 2);
    }
    return {byte, 7 - x};
}

inline BitPlace linearPlace(int bpp, int x, int y, int bit) {
    // Row y is a string of 8 * bpp bits, most significant first; pixel x takes positions
    // x * bpp to x * bpp + bpp - 1, its most significant bit first.
    const int positionInRow = x * bpp + (bpp - 1 - bit);
    return {static_cast<std::size_t>(y * bpp + positionInRow / 8), 7 - positionInRow % 8};
}

inline BitPlace place(int bpp, bool linear, int x, int y, int bit) {
    return linear ? linearPlace(bpp, x, y, bit) : planarPlace(bpp, x, y, bit);
}

inline void decode(int bpp, bool linear, const std::uint8_t* bytes, std::uint8_t* pixels) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            unsigned value = 0;
            for (int bit = 0; bit < bpp; ++bit) {
                const BitPlace p = place(bpp, linear, x, y, bit);
                value |= ((bytes[p.byte] >> p.bitInByte) & 1U) << bit;
            }
            pixels[8 * y + x] = static_cast<std::uint8_t>(value);
        }
    }
}

inline void encode(int bpp, bool linear, const std::uint8_t* pixels, std::uint8_t* bytes) {
    for (int i = 0; i < 8 * bpp; ++i) {
        bytes[i] = 0;
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int bit = 0; bit < bpp; ++bit) {
                const BitPlace p = place(bpp, linear, x, y, bit);
                const unsigned value = (pixels[8 * y + x] >> bit) & 1U;
                bytes[p.byte] = static_cast<std::uint8_t>(bytes[p.byte] | (value << p.bitInByte));
            }
        }
    }
}

}  // namespace reference
