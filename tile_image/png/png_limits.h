// The limits on what tilvex-image reads of a picture, so that no picture makes it hold more
// than a fixed amount of memory, or work out of proportion to the picture's size, and the
// refusals that name them. Both PNG libraries' readers pass the file's bytes through a
// ChunkGate; libpng is also given the same limits for what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tile_image {

struct PngError;

// The longest chunk a picture may have other than its pixel data (IDAT), and the most that
// one compressed text may inflate to. Editors' metadata (colour profiles, XMP, Exif) is far
// shorter.
inline constexpr std::uint32_t kMaxChunkBytes = 2U << 20;
// The most text chunks (tEXt, zTXt, iTXt) a picture may have: with kMaxChunkBytes, the
// text kept of one picture is at most 32 MiB.
inline constexpr std::uint32_t kMaxTextChunks = 16;
// The compressed pixel data that may follow the last row: a well-made picture has at most
// the end of its compressed stream there, a few bytes. Any more would be inflated for
// nothing, up to 1032 bytes for each byte of it.
inline constexpr std::uint32_t kMaxBytesAfterLastRow = 64U << 10;

// False, with the reason, when a picture of this size is wider or taller than the tool
// reads or writes.
bool allowedPictureSize(std::uint64_t width, std::uint64_t height, PngError& error);
// The same for a picture that export would write, the reason saying how to make it fit.
bool allowedExportSize(std::uint64_t width, std::uint64_t height, PngError& error);

// Follows the chunks of a picture, from the first byte after its signature, as its bytes
// are read, and refuses a chunk that breaks a limit before any of its data is taken: a
// chunk longer than kMaxChunkBytes (pixel data excepted), more than kMaxTextChunks text
// chunks, and a header (IHDR) whose size allowedPictureSize refuses. What follows the end
// chunk (IEND) is no part of the picture, and passes.
class ChunkGate {
public:
    // The next `count` bytes of the file; false, with the reason, when they break a limit.
    bool pass(const std::uint8_t* bytes, std::size_t count, PngError& error);
    // The type of the chunk being read ("IHDR", "IDAT", ...), empty before the first.
    const char* chunkType() const { return type_; }
    bool inPixelData() const;
    // Whether the end chunk (IEND) has passed.
    bool ended() const { return ended_; }
    // The reason for a file that ends where the gate is, before its end chunk.
    void describeEarlyEnd(PngError& error) const;

private:
    bool checkHeader(PngError& error);

    std::uint8_t start_[8 + 8] = {};  // length, type, and the size fields of an IHDR
    char type_[5] = {};
    std::uint64_t seen_ = 0;  // bytes of the current chunk so far
    std::uint64_t size_ = 0;  // length, type, data and CRC of the current chunk
    std::uint32_t texts_ = 0;
    bool ended_ = false;
};

}  // namespace tile_image
