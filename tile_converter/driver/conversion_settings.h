// Everything one conversion run needs, and the checks that make a format valid.
#pragma once

#include <cstdint>
#include <optional>

#include "file_handle.h"

namespace tilvex {

// A format as given, before it is checked: either a format named whole (by a name of the
// library's table or a description), or the bits per pixel and the layout as numbers (0
// planar, 1 linear) of one of the eight formats with two-character names, each of them
// possibly unrecognised.
struct FormatRequest {
    static constexpr std::uint32_t kUnrecognisedLayout = 0xFFFFFFFFU;

    std::int32_t bitsPerPixel = 0;
    std::uint32_t layout = kUnrecognisedLayout;
    std::optional<TileFormat> named;  // when set, the numbers are not looked at
};

// True exactly for the depths of the eight formats with two-character names: 2, 3, 4 and 8.
bool isValidBpp(std::int32_t bitsPerPixel);

// True exactly for the layouts of those eight, 0 (planar) and 1 (linear). Compared as an
// unsigned number, so that every negative value is invalid.
bool isValidLayout(std::uint32_t layout);

// True when the request needs no check: a format named whole.
inline bool isNamedWhole(const FormatRequest& request) { return request.named.has_value(); }

// The format that the request names; none when either number is invalid.
std::optional<TileFormat> requestedFormat(FormatRequest request);

struct ConversionSettings {
    TileFormat inputFormat;
    TileFormat outputFormat;
    FileHandle inputFile;           // opened for reading
    FileHandle outputFile;          // opened for writing, emptied when the conversion begins
    std::uint32_t colorOffset = 0;  // valid from 0 to 255
};

}  // namespace tilvex
