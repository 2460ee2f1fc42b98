// The limits on what tilvex-image reads of a picture, so that no picture makes it hold more
// than a fixed amount of memory, or work out of proportion to the picture's size, and the
// refusals that name them. The tool's own walk over a picture's chunks (readPictureTexts)
// and both PNG libraries' readers pass the file's bytes through a ChunkGate; libpng is also
// given the same limits for what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tile_image {

struct PngError;

// The longest chunk a picture may have other than its pixel data (IDAT), and the most that
// the text of one compressed text chunk may inflate to (its key and header not counted).
// Editors' metadata (colour profiles, XMP, Exif) is far shorter.
inline constexpr std::uint32_t kMaxChunkBytes = 2U << 20;
// The longest any chunk may be, by the format: a larger length is damage.
inline constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFU;
// The most text chunks (tEXt, zTXt, iTXt) a picture may have: with kMaxChunkBytes, the
// text inflated of one picture is at most 32 MiB.
inline constexpr std::uint32_t kMaxTextChunks = 16;
// The compressed pixel data that may follow the last row: a well-made picture has at most
// the end of its compressed stream there, a few bytes. Any more would be inflated for
// nothing, up to 1032 bytes for each byte of it.
inline constexpr std::uint32_t kMaxBytesAfterLastRow = 64U << 10;

// The widest picture the tool reads or writes unless a command takes wider ones (png_file.h).
inline constexpr std::uint64_t kDefaultWidest = 8192;

// False, with the reason, when a picture of this size is wider than `widest` or taller than
// the tool reads or writes.
bool allowedPictureSize(std::uint64_t width, std::uint64_t height, PngError& error,
                        std::uint64_t widest = kDefaultWidest);
// The same for a picture that export would write, the reason saying how to make it fit.
bool allowedExportSize(std::uint64_t width, std::uint64_t height, PngError& error,
                       std::uint64_t widest = kDefaultWidest);

// Follows the chunks of a picture, from the first byte after its signature, as its bytes
// are read, and refuses a chunk that breaks a limit before any of its data is taken: a
// chunk longer than kMaxChunkBytes (pixel data excepted) or than a chunk may be, more than
// kMaxTextChunks text chunks, and a header (IHDR) whose size allowedPictureSize refuses.
// Every chunk up to and including the end chunk (IEND) is held against its check sum once
// its last byte has passed; a mismatch is damage. What follows the end chunk is no part of
// the picture, and passes unread.
class ChunkGate {
public:
    // A gate that holds no chunk against its check sum, for a reader that checks every one
    // itself.
    static ChunkGate withoutCheckSums() {
        ChunkGate gate;
        gate.checkSums_ = false;
        return gate;
    }

    // The next `count` bytes of the file; false, with the reason, when they break a limit
    // or complete a chunk that fails its check sum.
    bool pass(const std::uint8_t* bytes, std::size_t count, PngError& error);
    // The widest picture whose header passes (kDefaultWidest unless set).
    void allowWidth(std::uint64_t widest) { widest_ = widest; }
    // The type of the chunk being read ("IHDR", "IDAT", ...), empty before the first.
    const char* chunkType() const { return type_; }
    bool inPixelData() const;
    // Whether the end chunk (IEND) has passed.
    bool ended() const { return ended_; }
    // The reason for a file that ends where the gate is, before its end chunk.
    void describeEarlyEnd(PngError& error) const;

private:
    bool checkHeader(PngError& error);
    bool checkSum(PngError& error) const;

    std::uint8_t start_[8 + 8] = {};  // length, type, and the size fields of an IHDR
    std::uint8_t storedCrc_[4] = {};
    char type_[5] = {};
    std::uint64_t seen_ = 0;  // bytes of the current chunk so far
    std::uint64_t size_ = 0;  // length, type, data and CRC of the current chunk
    std::uint32_t crc_ = 0;   // of the current chunk's type and the data passed so far
    std::uint32_t texts_ = 0;
    bool ended_ = false;
    bool checkSums_ = true;
    std::uint64_t widest_ = kDefaultWidest;
};

}  // namespace tile_image
