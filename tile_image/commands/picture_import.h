// A picture read back into tiles, for import and patch: its text chunks first, then its
// pixels, each pixel's value found by the picture's colours (or its indices) and the
// palette that is known for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "commands/image_options.h"
#include "palette/colour_lookup.h"
#include "palette/palette.h"
#include "png/png_file.h"

namespace tile_image {

class PictureImport {
public:
    // `given`: the palette of --palette, or null.
    PictureImport(const ImageOptions& options, const Palette* given, std::FILE* errors);
    ~PictureImport();
    PictureImport(const PictureImport&) = delete;
    PictureImport& operator=(const PictureImport&) = delete;

    // Opens the picture and decides how its pixels are read. False, with the message
    // written, when it cannot be imported.
    bool open();
    // The number of tiles that writeTiles writes.
    std::uint64_t tileCount() const { return taken_; }
    // Writes the tiles, encoded, to `out`. False, with the message written, for a pixel that
    // has no value, a damaged picture, or a write error.
    bool writeTiles(std::FILE* out);

    // The stream the picture was exported from, as its Compression text records it
    // ("lz77 0x1f400 2345"): false when it records none or one that cannot be read.
    struct StreamRecord {
        tilvex::Compression compression = tilvex::Compression::None;
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
    };
    bool streamRecord(StreamRecord& record) const;

private:
    enum class Reading { Indices, Colours };

    // Cells after those taken that hold something: how many pixels, the first such cell in
    // reading order and its first pixel, and the last such cell.
    struct CellsPast {
        std::uint64_t count = 0;
        std::uint64_t firstCell = 0;
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::uint64_t lastCell = 0;
    };

    bool chooseBlock(const PictureTexts& texts);
    bool refuseWithoutPalette(const PictureTexts& texts);
    bool chooseOrder(const PictureTexts& texts);
    bool chooseCells(const PictureTexts& texts);
    bool countWithinRecord(std::uint64_t named);
    bool chooseMode(const PictureTexts& texts);
    bool chooseOffset(const PictureTexts& texts);
    bool choosePalette(const PictureTexts& texts);
    bool chooseReading();
    bool warnOfDroppedTexts();
    bool readPixels(std::uint64_t y);
    bool chooseReadingWithoutPalette(const bool (&used)[256]);
    bool findUsedEntries(bool (&used)[256]);
    ColourMatch matchOf(const std::uint8_t* pixel);
    bool valueOf(const std::uint8_t* pixel, std::uint64_t x, std::uint64_t y, std::uint8_t& value);
    void refusePixel(const ColourMatch& match, Rgb colour, std::uint8_t alpha, std::uint64_t x, std::uint64_t y);
    bool readLine(std::uint64_t blockRow, std::size_t y, bool looking, CellsPast& past);
    bool writeBlocks(std::uint64_t blockRow, std::FILE* out);
    bool writeBatch(std::size_t tiles, std::FILE* out);
    void notePast(std::uint64_t cell, std::uint64_t cellX, std::uint64_t line, CellsPast& past);
    bool reportPast(const CellsPast& past);
    bool recordIsOtherDepth() const;
    const char* doing() const;
    void refuse(const char* reason);

    const ImageOptions& options_;
    const Palette* given_;
    std::FILE* errors_;
    std::FILE* file_ = nullptr;
    PngReader reader_;
    PngHeader header_;
    std::uint64_t taken_ = 0;
    std::uint64_t named_ = 0;                                    // the tiles the Tiles text names
    bool checkPast_ = false;                                     // whether cells after the named ones are looked at
    char recordedMode_[tilvex::kMaxDescriptionLength + 1] = {};  // the Mode text's format, or empty
    int recordedBits_ = 0;                                       // its bits per pixel, 0 for none
    Palette known_{};                                            // the palette the picture's colours are looked up in
    bool hasKnown_ = false;
    bool hasRecord_ = false;  // the picture carries its Palette text
    bool reordered_ = false;  // without a palette: the ramp's greys at other indices
    PictureText compressionText_;
    bool noTiles_ = false;     // no Tiles text and no --count: every cell taken
    std::uint8_t offset_ = 0;  // the offset taken off: the Offset text's, else --offset
    Reading reading_ = Reading::Indices;
    ColourLookup lookup_;
    ColourMatch entryMatches_[256] = {};  // an indexed picture's entries, when read by colour
    std::uint8_t decoded_[kMaxPictureWidth * 4] = {};
    TileBlock block_{};                       // the picture's block: its record, or --block
    bool columnMajor_ = false;                // its tiles down each column: its Order record, or --column-major
    std::unique_ptr<std::uint8_t[]> values_;  // a row of blocks' values, kMaxPictureWidth a line
    tilvex::Tile tiles_[kMaxPictureWidth / 8] = {};
    std::uint8_t bytes_[kMaxPictureWidth / 8 * tilvex::kMaxTileBytes] = {};
};

}  // namespace tile_image
