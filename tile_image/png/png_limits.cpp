/*
 * Judges a picture's size and its chunks while the file arrives in pieces of whatever length the
 * reader has. ChunkGate::pass cuts the pieces at the bounds of a chunk's three parts, with seen_
 * as the position, so a field may be split between calls. The first eight bytes fix the type,
 * total size and starting check sum that the handling of the data and the stored sum then rests
 * on. A refusal leaves its reason in the PngError; success leaves it untouched.
 */
#include "png/png_limits.h"

#include <cstdio>
#include <cstring>

#include "png/png_crc.h"
#include "png/png_file.h"

namespace tile_image {
namespace {

// The casts come before the shifts, as a byte promotes to int and 0x80 shifted by 24 would not
// fit. The bytes 00 00 20 00 give 8192.
std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool isText(const char* type) {
    return std::strcmp(type, "tEXt") == 0 || std::strcmp(type, "zTXt") == 0 || std::strcmp(type, "iTXt") == 0;
}

}  // namespace

// png_file.h includes png_limits.h, so the default there is a separate constant; this stops the
// build when only one of the two changes.
static_assert(kDefaultWidest == kMaxPictureWidth);

bool allowedPictureSize(std::uint64_t width, std::uint64_t height, PngError& error, std::uint64_t widest) {
    if (width > widest) {
        std::snprintf(error.text, sizeof error.text, "the picture is %llu pixels wide; at most %llu",
                      static_cast<unsigned long long>(width), static_cast<unsigned long long>(widest));
        return false;
    }
    if (height > kMaxPictureHeight) {
        std::snprintf(error.text, sizeof error.text, "the picture is %llu pixels high; at most %lu",
                      static_cast<unsigned long long>(height), static_cast<unsigned long>(kMaxPictureHeight));
        return false;
    }
    return true;
}

bool allowedExportSize(std::uint64_t width, std::uint64_t height, PngError& error, std::uint64_t widest) {
    if (allowedPictureSize(width, height, error, widest)) {
        return true;
    }
    const std::size_t length = std::strlen(error.text);
    std::snprintf(error.text + length, sizeof error.text - length,
                  " (take fewer tiles with --count, or more columns with --columns)");
    return false;
}

void ChunkGate::describeEarlyEnd(PngError& error) const {
    // type_ keeps the last chunk's type until the next eight bytes are complete, so an end within
    // those bytes is reported as after the previous chunk.
    if (type_[0] == '\0') {
        std::snprintf(error.text, sizeof error.text, "the picture is damaged: the file ends after its signature");
        return;
    }
    std::snprintf(error.text, sizeof error.text, "the picture is damaged: the file ends %s its %s chunk",
                  seen_ < 8 ? "after" : "inside", type_);
}

// The position is needed too: type_ still reads IDAT between that chunk's end and the next
// complete header.
bool ChunkGate::inPixelData() const { return std::strcmp(type_, "IDAT") == 0 && seen_ >= 8; }

bool ChunkGate::checkHeader(PngError& error) {
    const std::uint32_t length = bigEndian(start_);
    std::memcpy(type_, start_ + 4, 4);
    // Taken from the raw bytes, before the loop alters type_, because the stored sum covers the
    // type as well as the data.
    crc_ = chunkCrc(0, start_ + 4, 4);
    for (char& letter : type_) {
        // A type is four ASCII letters; anything else is named by its code, and refused
        // as damage by the PNG library.
        if (letter != '\0' && !((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
            letter = '?';
        }
    }
    // Length, type and check sum take four bytes each. An IHDR with 13 bytes of data gives 25:
    // data at positions 8 to 20, the stored sum at 21 to 24. In 64 bits no length field can wrap
    // it.
    size_ = 12ULL + length;
    if (length > kMaxChunkLength) {
        std::snprintf(error.text, sizeof error.text,
                      "the picture is damaged: its %s chunk declares %lu bytes, more "
                      "than a chunk may hold",
                      type_, static_cast<unsigned long>(length));
        return false;
    }
    if (length > kMaxChunkBytes && std::strcmp(type_, "IDAT") != 0) {
        std::snprintf(error.text, sizeof error.text, "the picture's %s chunk is %lu bytes long; at most %lu", type_,
                      static_cast<unsigned long>(length), static_cast<unsigned long>(kMaxChunkBytes));
        return false;
    }
    if (isText(type_) && ++texts_ > kMaxTextChunks) {
        std::snprintf(error.text, sizeof error.text,
                      "the picture has more than %lu text chunks; at most %lu: save it again without the editor's "
                      "comments and metadata, or with no texts at all and the options its texts gave",
                      static_cast<unsigned long>(kMaxTextChunks), static_cast<unsigned long>(kMaxTextChunks));
        return false;
    }
    return true;
}

bool ChunkGate::checkSum(PngError& error) const {
    if (bigEndian(storedCrc_) == crc_) {
        return true;
    }
    std::snprintf(error.text, sizeof error.text, "the picture is damaged: its %s chunk fails its check sum (CRC)",
                  type_);
    return false;
}

bool ChunkGate::pass(const std::uint8_t* bytes, std::size_t count, PngError& error) {
    while (count > 0 && !ended_) {
        const std::uint64_t before = seen_;
        std::uint64_t end = 8;  // of the part of the chunk under way: length and type, data, CRC
        if (seen_ >= 8) {
            // A chunk without data has size_ 12, so position 8 is already the start of its check
            // sum.
            end = seen_ < size_ - 4 ? size_ - 4 : size_;
        }
        const std::size_t step = end - seen_ < count ? static_cast<std::size_t>(end - seen_) : count;
        if (seen_ < 8) {
            std::memcpy(start_ + seen_, bytes, step);
        } else if (end < size_) {
            // Only the first eight data bytes are kept, enough for the width and height of an
            // IHDR.
            if (seen_ < sizeof start_) {
                const std::size_t kept = step < sizeof start_ - seen_ ? step : sizeof start_ - seen_;
                std::memcpy(start_ + seen_, bytes, kept);
            }
            if (checkSums_) {
                crc_ = chunkCrc(crc_, bytes, step);
            }
        } else {
            std::memcpy(storedCrc_ + (seen_ - (size_ - 4)), bytes, step);
        }
        seen_ += step;
        bytes += step;
        count -= step;
        if (seen_ == 8 && !checkHeader(error)) {
            return false;
        }
        // Holds only in the step that completes the eighth data byte, so a header's size is judged
        // once. With less data than that, position 16 falls among or after the check sum bytes and
        // there is no size to read.
        if (before < sizeof start_ && seen_ >= sizeof start_ && size_ - 4 >= sizeof start_ &&
            std::strcmp(type_, "IHDR") == 0 &&
            !allowedPictureSize(bigEndian(start_ + 8), bigEndian(start_ + 12), error, widest_)) {
            return false;
        }
        if (seen_ >= 8 && seen_ == size_) {
            if (checkSums_ && !checkSum(error)) {
                return false;
            }
            seen_ = 0;
            ended_ = std::strcmp(type_, "IEND") == 0;
        }
    }
    return true;
}

}  // namespace tile_image
