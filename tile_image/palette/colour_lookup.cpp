/*
 * Turns a picture's colours into palette indices. The constructor sorts the palette into packed
 * keys; find settles transparency, then asks a small cache, and search bisects the keys only on a
 * miss.
 */
#include "palette/colour_lookup.h"

#include <algorithm>

namespace tile_image {
namespace {

std::uint32_t keyOf(Rgb colour) {
    return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

}  // namespace

ColourLookup::ColourLookup(const Palette& palette, std::size_t entries) : count_(entries) {
    for (std::size_t i = 0; i < entries; ++i) {
        sorted_[i] = keyOf(palette[i]) << 8 | static_cast<std::uint32_t>(i);
    }
    std::sort(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(entries));
}

ColourMatch ColourLookup::find(Rgb colour, std::uint8_t alpha) {
    if (alpha == 0) {
        return {ColourMatch::Kind::Value, 0, 0};
    }
    if (alpha != 0xFF) {
        return {ColourMatch::Kind::PartlyTransparent, 0, 0};
    }
    const std::uint32_t key = keyOf(colour);
    // The product's top 8 bits pick one of 256 slots; colours sharing a slot replace each other,
    // so the full key is compared.
    Found& found = found_[(key * 0x9E3779B1U) >> 24];
    if (found.key != key) {
        found = {key, search(key)};
    }
    return found.match;
}

ColourMatch ColourLookup::search(std::uint32_t key) const {
    const auto* end = sorted_.begin() + static_cast<std::ptrdiff_t>(count_);
    // With index bits zero, this lands on the colour's lowest entry: for 0000FC at entries 3 and
    // 7, 0x0000FC00 finds 0x0000FC03, and 0x0000FC07 follows.
    const auto* found = std::lower_bound(sorted_.begin(), end, key << 8);
    if (found == end || *found >> 8 != key) {
        return {ColourMatch::Kind::NotInPalette, 0, 0};
    }
    const auto index = static_cast<std::uint8_t>(*found & 0xFF);
    if (found + 1 != end && found[1] >> 8 == key) {
        return {ColourMatch::Kind::TwoEntries, index, static_cast<std::uint8_t>(found[1] & 0xFF)};
    }
    return {ColourMatch::Kind::Value, index, 0};
}

}  // namespace tile_image
