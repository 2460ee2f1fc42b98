/*
 * Gathers what a PNG of tiles has to say about itself into text buffers and takes the PngWriter
 * through its start and its end. beginPicture fills the caller's PictureTextsOut, records the
 * optional facts that differ from their defaults, and calls begin last, once every text is ready.
 * finishPicture ends the PNG first and commits the replacement file after that, so a picture that
 * fails to finish never takes its target's place.
 */
#include "commands/picture_output.h"

#include "files/report.h"

namespace tile_image {
namespace {

void writePaletteText(const Palette& palette, std::size_t entries, char (&text)[256 * 7]) {
    for (std::size_t i = 0; i < entries; ++i) {
        // Entry i starts at 7 * i, and its terminator falls where the next entry begins and is
        // overwritten. The last entry has no comma, so 256 entries end exactly at byte 1792, the
        // size of the buffer.
        std::snprintf(text + 7 * i, 8, "%02x%02x%02x%s", unsigned{palette[i].red}, unsigned{palette[i].green},
                      unsigned{palette[i].blue}, i + 1 < entries ? "," : "");
    }
}

void writeModeText(tilvex::TileFormat format, char (&text)[tilvex::kMaxDescriptionLength + 1]) {
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(format.name().size()), format.name().data());
}

void writeBlockText(TileBlock block, char (&text)[8]) {
    text[0] = '\0';
    if (block.tiles() > 1) {
        std::snprintf(text, sizeof text, "%zux%zu", block.width, block.height);
    }
}

}  // namespace

bool beginPicture(PngWriter& writer, std::FILE* file, const PictureShape& shape, PictureTextsOut& texts,
                  PngError& error) {
    writePaletteText(*shape.palette, shape.entries, texts.palette);
    writeModeText(shape.format, texts.mode);
    writeBlockText(shape.block, texts.block);
    if (texts.block[0] != '\0') {
        writer.recordBlock(texts.block);
    }
    // The order of tiles means nothing in a block of one tile, so it is left out there.
    if (shape.columnMajor && shape.block.tiles() > 1) {
        writer.recordOrder(kColumnOrder);
    }
    if (shape.offset != 0) {
        std::snprintf(texts.offset, sizeof texts.offset, "%x", unsigned{shape.offset});
        writer.recordOffset(texts.offset);
    }
    if (shape.compression != nullptr) {
        writer.recordCompression(shape.compression);
    }
    if (shape.transparentEvery != 0) {
        writer.recordTransparent(shape.transparentEvery);
    }
    return writer.begin(file, shape.width, shape.height, shape.bitDepth, *shape.palette, shape.entries, shape.tiles,
                        texts.palette, texts.mode, error);
}

bool finishPicture(PngWriter& writer, PngError& error, ReplacementFile& picture, const char* name, std::FILE* errors) {
    if (!writer.finish(error)) {
        report(errors, name, error.text[0] != '\0' ? error.text : "cannot write");
        return false;
    }
    if (!picture.commit()) {
        reportErrno(errors, name, "cannot write");
        return false;
    }
    return true;
}

}  // namespace tile_image
