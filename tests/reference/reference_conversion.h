// The conversion of a whole tile file by the documented rules, on top of the bit-by-bit
// model: one output tile per input tile, rounded up; a short last tile completed by what
// the previous tile left in the read buffer (zeros before the first); for 8 bpp linear
// input that buffer is the offset pixels themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "reference_codec.h"

namespace reference {

inline std::vector<std::uint8_t> convertFile(const std::vector<std::uint8_t>& input, const Model& in, const Model& out,
                                             std::uint8_t offset) {
    const std::size_t inSize = static_cast<std::size_t>(8 * in.bpp);
    const std::size_t outSize = static_cast<std::size_t>(8 * out.bpp);
    const bool readIntoPixels = in.name == "8l";
    std::uint8_t raw[64] = {};
    std::uint8_t pixels[64] = {};
    std::uint8_t encoded[64] = {};
    std::vector<std::uint8_t> output;
    for (std::size_t start = 0; start < input.size(); start += inSize) {
        const std::size_t length = input.size() - start < inSize ? input.size() - start : inSize;
        std::uint8_t* target = readIntoPixels ? pixels : raw;
        for (std::size_t i = 0; i < length; ++i) {
            target[i] = input[start + i];
        }
        if (!readIntoPixels) {
            decode(in, raw, pixels);
        }
        for (std::uint8_t& pixel : pixels) {
            pixel = static_cast<std::uint8_t>(pixel + offset);
        }
        encode(out, pixels, encoded);
        output.insert(output.end(), encoded, encoded + outSize);
    }
    return output;
}

}  // namespace reference
