#include "conversion_settings.h"

namespace tilvex {
namespace {

// The eight formats that the two-character mode texts and the dialogue offer: those of the
// table whose names are their bits per pixel and p or l (vb is not one of them).
bool isTwoCharacterFormat(const TileFormatInfo& format) {
    return format.name.size() == 2 && format.name[0] >= '0' && format.name[0] <= '9';
}

}  // namespace

bool isValidBpp(std::int32_t bitsPerPixel) {
    for (const TileFormatInfo& format : tileFormats()) {
        if (isTwoCharacterFormat(format) && format.bitsPerPixel == bitsPerPixel) {
            return true;
        }
    }
    return false;
}

bool isValidLayout(std::uint32_t layout) {
    for (const TileFormatInfo& format : tileFormats()) {
        if (isTwoCharacterFormat(format) && static_cast<std::uint32_t>(format.layout) == layout) {
            return true;
        }
    }
    return false;
}

std::optional<TileFormat> requestedFormat(FormatRequest request) {
    if (request.named) {
        return request.named;
    }
    if (!isValidBpp(request.bitsPerPixel) || !isValidLayout(request.layout)) {
        return std::nullopt;
    }
    return findTileFormat(request.bitsPerPixel, static_cast<PixelLayout>(request.layout));
}

}  // namespace tilvex
