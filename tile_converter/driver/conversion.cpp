#include "conversion.h"

#include "messages.h"
#include "platform_files.h"
#include "tile_codec.h"
#include "tile_stream.h"

namespace tilvex {
namespace {

enum class LoopOutcome { Converted, ReadFailed, WriteFailed };

// The two streams' buffers; a run has one pair of streams open at a time.
char inputStreamBuffer[kTileStreamBufferSize];
char outputStreamBuffer[kTileStreamBufferSize];

void addColorOffset(Tile& tile, std::uint8_t offset) {
    for (std::uint8_t& pixel : tile) {
        pixel = static_cast<std::uint8_t>(pixel + offset);
    }
}

// Reads, converts and writes tiles until the input ends. The three buffers live for the
// whole loop and are never cleared: a short last tile is completed by what the previous
// tile (or, for the first, the zeroed buffer) left in them.
LoopOutcome convertTiles(const ConversionSettings& settings) {
    TileBytes rawTileBuffer{};
    Tile tile{};
    TileBytes outputTileBuffer{};

    const TileFormat in = settings.inputFormat;
    const TileFormat out = settings.outputFormat;
    const bool readIntoTile = isPixelIdentical(in);
    const bool writeFromTile = isPixelIdentical(out);
    std::uint8_t* const readTarget = readIntoTile ? tile.data() : rawTileBuffer.data();
    const std::uint8_t* const writeSource = writeFromTile ? tile.data() : outputTileBuffer.data();
    const std::size_t inputTileSize = tileByteCount(in.bitsPerPixel);
    const std::size_t outputTileSize = tileByteCount(out.bitsPerPixel);
    const auto offset = static_cast<std::uint8_t>(settings.colorOffset);

    prepareTileStream(settings.inputFile, inputStreamBuffer);
    prepareTileStream(settings.outputFile, outputStreamBuffer);
    while (!atEndOfStream(settings.inputFile)) {
        const std::size_t received = readTileBytes(readTarget, inputTileSize, settings.inputFile);
        if (streamFailed(settings.inputFile)) {
            return LoopOutcome::ReadFailed;
        }
        if (received == 0) {
            break;
        }
        if (!readIntoTile) {
            decodeTile(in, rawTileBuffer, tile);
        }
        addColorOffset(tile, offset);
        if (!writeFromTile) {
            encodeTile(tile, out, outputTileBuffer);
        }
        if (writeTileBytes(writeSource, outputTileSize, settings.outputFile) != outputTileSize) {
            return LoopOutcome::WriteFailed;
        }
    }
    return LoopOutcome::Converted;
}

}  // namespace

void writeMessage(std::FILE* messages, const char* text) {
    std::fputs(text, messages);
    std::fflush(messages);
}

void closeStreams(ConversionSettings& settings) {
    if (settings.inputFile != nullptr) {
        std::fclose(settings.inputFile);
        settings.inputFile = nullptr;
    }
    if (settings.outputFile != nullptr) {
        std::fclose(settings.outputFile);
        settings.outputFile = nullptr;
    }
}

int runConversion(ConversionSettings& settings, std::FILE* messages) {
    if (settings.colorOffset > 255) {
        closeStreams(settings);
        writeMessage(messages, message::kInvalidColorOffset);
        return 1;
    }
    // Every check has passed: only now is an existing output's old content given up.
    const LoopOutcome outcome =
        emptyOutputFile(settings.outputFile) ? convertTiles(settings) : LoopOutcome::WriteFailed;
    std::fclose(settings.inputFile);
    settings.inputFile = nullptr;
    // Closing flushes what the stream still holds: a failure there is a failed write too.
    const bool closed = std::fclose(settings.outputFile) == 0;
    settings.outputFile = nullptr;

    if (outcome == LoopOutcome::ReadFailed) {
        writeMessage(messages, message::kCouldNotRead);
        return 1;
    }
    if (outcome == LoopOutcome::WriteFailed || !closed) {
        writeMessage(messages, message::kCouldNotWrite);
        return 1;
    }
    return 0;
}

}  // namespace tilvex
