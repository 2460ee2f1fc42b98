#include "screen/screen_join.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/compressed_stream.h"
#include "files/platform_io.h"
#include "screen/screen_report.h"

namespace tile_image {

bool ScreenJoin::readFile(const char* name, std::uint64_t skip, std::vector<std::uint8_t>& bytes, std::FILE* errors) {
    std::FILE* file = openFile(name, "rb");
    char reason[320];
    if (file == nullptr) {
        std::snprintf(reason, sizeof reason, "cannot open: %s", std::strerror(errno));
        screenReport(errors, name, reason);
        return false;
    }
    std::uint8_t block[64 * 1024];
    std::uint64_t at = 0;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (got == 0) {
            break;
        }
        const std::uint64_t from = skip > at ? std::min<std::uint64_t>(skip - at, got) : 0;
        bytes.insert(bytes.end(), block + from, block + got);
        at += got;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        screenReport(errors, name, "read error");
    }
    return !failed;
}

// The bytes of a file from `skip` on, where they are a compressed stream, replaced by what
// it makes.
bool ScreenJoin::decompressFile(const char* name, std::uint64_t skip, tilvex::Compression compression,
                                std::vector<std::uint8_t>& bytes, std::FILE* errors) {
    if (compression == tilvex::Compression::None) {
        return true;
    }
    DecodedStream decoded;
    StreamFault fault;
    if (!decodeStream(bytes, skip, compression, decoded, fault)) {
        screenReport(errors, name, fault.text);
        return false;
    }
    bytes.assign(decoded.bytes.get(), decoded.bytes.get() + decoded.size);
    return true;
}

void ScreenJoin::refuseCell(std::uint64_t cell, const char* what, std::FILE* errors) const {
    char reason[400];
    const std::uint64_t column = cell % settings_.width;
    const std::uint64_t row = cell / settings_.width;
    std::snprintf(reason, sizeof reason, "the entry of the cell at column %llu, row %llu (entry %llu) %s",
                  static_cast<unsigned long long>(column), static_cast<unsigned long long>(row),
                  static_cast<unsigned long long>(cell), what);
    screenReport(errors, settings_.mapFile, reason);
}

bool ScreenJoin::readEntries(std::FILE* errors) {
    const MapFormat& format = *settings_.map;
    std::vector<std::uint8_t> map;
    std::vector<std::uint8_t> attributes;
    if (!readFile(settings_.mapFile, settings_.mapSkip, map, errors) ||
        !decompressFile(settings_.mapFile, settings_.mapSkip, settings_.mapCompression, map, errors)) {
        return false;
    }
    std::uint64_t count = map.size() / static_cast<std::size_t>(format.entryBytes);
    if (format.attributes) {
        if (!readFile(settings_.attributes, settings_.mapSkip, attributes, errors)) {
            return false;
        }
        count = std::min<std::uint64_t>(count, attributes.size());
    }
    if (settings_.count != UINT64_MAX) {
        if (settings_.count > count) {
            char reason[200];
            std::snprintf(reason, sizeof reason, "holds %llu entries from --map-skip on; --count asks for %llu",
                          static_cast<unsigned long long>(count), static_cast<unsigned long long>(settings_.count));
            screenReport(errors,
                         format.attributes && attributes.size() < count ? settings_.attributes : settings_.mapFile,
                         reason);
            return false;
        }
        count = settings_.count;
    }
    if (count == 0) {
        screenReport(errors, settings_.mapFile, "no map entries to draw");
        return false;
    }
    entries_.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint16_t bits = loadEntry(format, &map[i * static_cast<std::size_t>(format.entryBytes)]);
        if (format.attributes) {
            bits = static_cast<std::uint16_t>(bits | attributes[i] << 8);
        }
        entries_[i] = unpackEntry(format, bits);
        if (settings_.mode.bitsPerPixel() >= 8) {
            entries_[i].palette = 0;
        }
    }
    return true;
}

bool ScreenJoin::checkEntries(std::FILE* errors) {
    const std::size_t size = std::size_t{1} << settings_.mode.bitsPerPixel();
    const std::size_t given = settings_.given != nullptr ? (settings_.given->count + size - 1) / size : SIZE_MAX;
    std::uint32_t highest = 0;
    char what[240];
    for (std::uint64_t cell = 0; cell < entries_.size(); ++cell) {
        const MapEntry& entry = entries_[cell];
        if (entry.tile < settings_.base) {
            std::snprintf(what, sizeof what, "names tile %u, below --base %llu", entry.tile,
                          static_cast<unsigned long long>(settings_.base));
            refuseCell(cell, what, errors);
            return false;
        }
        if (entry.tile - settings_.base >= tiles_.size()) {
            std::snprintf(what, sizeof what,
                          "names tile %u, past the end of %s (%zu tiles from --skip on, numbered from %llu)",
                          entry.tile, settings_.tiles, tiles_.size(), static_cast<unsigned long long>(settings_.base));
            refuseCell(cell, what, errors);
            return false;
        }
        if (entry.palette >= given) {
            std::snprintf(what, sizeof what, "names sub-palette %u; the palette holds sub-palettes 0 to %zu",
                          entry.palette, given - 1);
            refuseCell(cell, what, errors);
            return false;
        }
        highest = std::max(highest, entry.palette);
    }
    paletteEntries_ = (std::size_t{highest} + 1) * size;
    const Palette ramp = greyRamp(settings_.mode.bitsPerPixel());
    for (std::size_t i = 0; i < paletteEntries_; ++i) {
        palette_[i] = settings_.given != nullptr ? (i < settings_.given->count ? settings_.given->colours[i]
                                                                               : settings_.given->colours[i - i % size])
                                                 : ramp[i % size];
    }
    return true;
}

bool ScreenJoin::open(std::FILE* errors) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(settings_.tiles, settings_.skip, bytes, errors) ||
        !decompressFile(settings_.tiles, settings_.skip, settings_.compression, bytes, errors)) {
        return false;
    }
    const std::size_t tileBytes = settings_.mode.tileBytes();
    tiles_.resize(bytes.size() / tileBytes);
    tilvex::decodeTiles(settings_.mode, bytes.data(), tiles_.size(), tiles_.data());
    return readEntries(errors) && checkEntries(errors);
}

void ScreenJoin::drawRow(std::uint64_t row, std::uint8_t (&pixels)[8][kMaxPictureWidth]) const {
    const std::size_t size = std::size_t{1} << settings_.mode.bitsPerPixel();
    for (std::size_t column = 0; column < settings_.width; ++column) {
        const std::uint64_t cell = row * settings_.width + column;
        for (std::size_t y = 0; y < 8; ++y) {
            std::uint8_t* line = &pixels[y][8 * column];
            if (cell >= entries_.size()) {
                std::fill(line, line + 8, std::uint8_t{0});
                continue;
            }
            const MapEntry& entry = entries_[cell];
            const tilvex::Tile& tile = tiles_[entry.tile - settings_.base];
            const std::size_t from = entry.vflip ? 7 - y : y;
            const auto first = static_cast<std::uint8_t>(entry.palette * size);
            for (std::size_t x = 0; x < 8; ++x) {
                line[x] = static_cast<std::uint8_t>(first + tile[8 * from + (entry.hflip ? 7 - x : x)]);
            }
        }
    }
}

}  // namespace tile_image
