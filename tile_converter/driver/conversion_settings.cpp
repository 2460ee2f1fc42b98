#include "conversion_settings.h"

namespace tilvex {

bool isValidBpp(std::int32_t bitsPerPixel) {
    for (const TileFormatInfo& format : tileFormats()) {
        if (format.bitsPerPixel == bitsPerPixel) {
            return true;
        }
    }
    return false;
}

bool isValidLayout(std::uint32_t layout) {
    for (const TileFormatInfo& format : tileFormats()) {
        if (static_cast<std::uint32_t>(format.layout) == layout) {
            return true;
        }
    }
    return false;
}

std::optional<TileFormat> requestedFormat(FormatRequest request) {
    if (!isValidBpp(request.bitsPerPixel) || !isValidLayout(request.layout)) {
        return std::nullopt;
    }
    return findTileFormat(request.bitsPerPixel, static_cast<PixelLayout>(request.layout));
}

}  // namespace tilvex
