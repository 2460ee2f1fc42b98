/*
 * Decodes a compressed stream found at an offset in a file, and compresses finished bytes into a
 * new stream. Decoding checks the header first, uses it to bound how much is read, then walks the
 * stream once without output before allocating and decoding. Compressing goes the other way: the
 * unpacked file is read back whole, compressed in memory and only then written out. The functions
 * that can fail return false, and those taking a StreamFault leave a message in it for the caller
 * to report.
 */
#include "files/compressed_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "files/platform_io.h"

namespace tile_image {
namespace {

// The stream's bytes, those already read (`start`) first: at most `most`, fewer where the
// file ends first, in memory that grows as they come (a pipe's length is not known).
bool readStream(std::FILE* file, std::span<const std::uint8_t> start, std::size_t most,
                std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    std::size_t capacity = 0;
    size = 0;
    for (;;) {
        if (size == capacity) {
            // The bound is reached, so whatever follows the stream in the file stays unread.
            if (capacity == most) {
                return true;
            }
            const std::size_t grown = capacity == 0 ? 65536 : 2 * capacity;
            // Doubling stops at the bound: for a most of 100000 the sizes are 65536, then 100000.
            const std::size_t next = grown < most ? grown : most;
            std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[next]);
            if (larger == nullptr) {
                return false;
            }
            // The first allocation takes the bytes already read, which must fit in it; the caller
            // trims them to most.
            if (capacity == 0) {
                std::copy(start.begin(), start.end(), larger.get());
                size = start.size();
            } else {
                std::copy(bytes.get(), bytes.get() + size, larger.get());
            }
            bytes = std::move(larger);
            capacity = next;
        }
        const std::size_t got = std::fread(bytes.get() + size, 1, capacity - size, file);
        size += got;
        // Zero means the end of the file, a read error, or no room asked for because the start
        // already filled the buffer. The caller tells an error apart with ferror.
        if (got == 0) {
            return true;
        }
    }
}

// Turns a failed result into a message. The names are string views, which need not end in a zero
// byte, so each is printed with its length as an int precision.
void describe(StreamFault& fault, tilvex::Compression compression, std::uint64_t offset,
              const tilvex::StreamResult& result) {
    const std::string_view format = tilvex::compressionName(compression);
    const std::string_view why = tilvex::streamStatusText(result.status);
    const int formatLength = static_cast<int>(format.size());
    const int whyLength = static_cast<int>(why.size());
    const auto at = static_cast<unsigned long long>(offset);
    if (result.status == tilvex::StreamStatus::NoHeader || result.status == tilvex::StreamStatus::WrongType) {
        std::snprintf(fault.text, sizeof fault.text, "no %.*s stream at 0x%llx: %.*s", formatLength, format.data(), at,
                      whyLength, why.data());
    } else if (result.status == tilvex::StreamStatus::ZeroSize) {
        std::snprintf(fault.text, sizeof fault.text, "the %.*s stream at 0x%llx is damaged: %.*s", formatLength,
                      format.data(), at, whyLength, why.data());
    } else {
        // Here decoding had begun, so the message also tells how far it came. failedAt counts from
        // the stream's start; adding the offset gives the place in the file, so 0x20 into a stream
        // at 0x100 is shown as 0x120.
        std::snprintf(fault.text, sizeof fault.text,
                      "the %.*s stream at 0x%llx is damaged: %.*s (at 0x%llx, %zu of the %lu bytes its header "
                      "states made)",
                      formatLength, format.data(), at, whyLength, why.data(),
                      static_cast<unsigned long long>(offset) + result.failedAt, result.produced,
                      static_cast<unsigned long>(result.statedSize));
    }
}

void outOfMemory(StreamFault& fault) { std::snprintf(fault.text, sizeof fault.text, "%s", "out of memory"); }

}  // namespace

bool decodeStream(std::span<const std::uint8_t> stream, std::uint64_t offset, tilvex::Compression compression,
                  DecodedStream& decoded, StreamFault& fault) {
    decoded.offset = offset;
    // An empty output span makes this a trial walk: it finds damage and gives the stated size
    // before any memory is taken for the result.
    const tilvex::StreamResult walked = tilvex::decompress(compression, stream, {});
    if (walked.status != tilvex::StreamStatus::Ok) {
        describe(fault, compression, offset, walked);
        return false;
    }
    decoded.bytes.reset(new (std::nothrow) std::uint8_t[walked.statedSize]);
    if (decoded.bytes == nullptr) {
        outOfMemory(fault);
        return false;
    }
    // The same bytes have just been walked to Ok, so only the counts are taken from this second
    // pass. streamBytes is what the stream itself used, which can be less than the span given.
    const tilvex::StreamResult result =
        tilvex::decompress(compression, stream, {decoded.bytes.get(), walked.statedSize});
    decoded.size = result.produced;
    decoded.streamBytes = result.consumed;
    return true;
}

bool decodeStreamAt(std::FILE* file, std::uint64_t offset, tilvex::Compression compression, DecodedStream& decoded,
                    StreamFault& fault) {
    if (!skipBytes(file, offset)) {
        std::snprintf(fault.text, sizeof fault.text, "%s", "read error");
        return false;
    }
    // The header, and for Huffman the tree, fix how many bytes the stream may take.
    std::uint8_t start[tilvex::kStreamStartBytes] = {};
    // A file that ends early gives fewer bytes; only the got bytes are passed on, never the zeros
    // after them.
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    const tilvex::StreamResult checked = tilvex::readStreamHeader(compression, {start, got});
    if (checked.status != tilvex::StreamStatus::Ok) {
        describe(fault, compression, offset, checked);
        return false;
    }
    // Asked only once the header has been accepted, since the bound is worked out from these same
    // bytes.
    const std::size_t most = tilvex::largestStream(compression, {start, got});
    std::unique_ptr<std::uint8_t[]> stream;
    std::size_t size = 0;
    // The start has already been taken from the file, and a pipe cannot go back, so it is handed
    // over rather than read again. It may reach past the stream's bound: with 500 bytes got and a
    // bound of 20, only 20 are passed.
    if (!readStream(file, {start, got < most ? got : most}, most, stream, size)) {
        outOfMemory(fault);
        return false;
    }
    // readStream also returns true after a read error, so without this test the cut-off bytes
    // would be reported as a damaged stream.
    if (std::ferror(file) != 0) {
        std::snprintf(fault.text, sizeof fault.text, "%s", "read error");
        return false;
    }
    return decodeStream({stream.get(), size}, offset, compression, decoded, fault);
}

// Writes the format's name, the offset in hexadecimal and the stream's length: offset 4096 and 300
// bytes end the text with "0x1000 300". It needs the fields that a successful decodeStream fills
// in; text too long for the array is cut.
void writeCompressionText(tilvex::Compression compression, const DecodedStream& decoded, char (&text)[64]) {
    const std::string_view format = tilvex::compressionName(compression);
    std::snprintf(text, sizeof text, "%.*s 0x%llx %zu", static_cast<int>(format.size()), format.data(),
                  static_cast<unsigned long long>(decoded.offset), decoded.streamBytes);
}

bool compressBytes(std::span<const std::uint8_t> data, tilvex::Compression compression, bool vramSafe,
                   std::vector<std::uint8_t>& stream, StreamFault& fault) {
    const std::string_view format = tilvex::compressionName(compression);
    const int formatLength = static_cast<int>(format.size());
    // Both size limits are tested before compressing, so that each gets its own message and a
    // false from compress can be put down to the tree.
    if (data.empty()) {
        std::snprintf(fault.text, sizeof fault.text, "no bytes to make a %.*s stream of", formatLength, format.data());
        return false;
    }
    if (data.size() > tilvex::kMaxStatedSize) {
        std::snprintf(fault.text, sizeof fault.text,
                      "%zu bytes are more than a %.*s stream's header can state (%lu at most)", data.size(),
                      formatLength, format.data(), static_cast<unsigned long>(tilvex::kMaxStatedSize));
        return false;
    }
    if (!tilvex::compress(compression, data, stream, vramSafe)) {
        std::snprintf(fault.text, sizeof fault.text,
                      "the %.*s code of these bytes needs a tree the format's table cannot hold", formatLength,
                      format.data());
        return false;
    }
    return true;
}

bool readBack(std::FILE* unpacked, std::vector<std::uint8_t>& data, StreamFault& fault) {
    std::uint8_t buffer[65536];
    // The file was just written, and C requires a flush or a repositioning before the same stream
    // is read. The flush also brings out a failed write of bytes still in the buffer.
    if (std::fflush(unpacked) != 0 || std::fseek(unpacked, 0, SEEK_SET) != 0) {
        std::snprintf(fault.text, sizeof fault.text, "%s", "cannot read back the tiles to compress");
        return false;
    }
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, unpacked)) != 0;) {
        // Bytes are appended, so data should come in empty. The size test after each block lets it
        // pass the limit by at most one buffer, 65536 bytes.
        data.insert(data.end(), buffer, buffer + got);
        if (data.size() > tilvex::kMaxStatedSize) {
            break;  // too large for a header, refused when compressed without reading the rest
        }
    }
    if (std::ferror(unpacked) != 0) {
        std::snprintf(fault.text, sizeof fault.text, "%s", "cannot read back the tiles to compress");
        return false;
    }
    return true;
}

// Holds both the unpacked and the compressed bytes in memory, and writes to out only after
// compression has succeeded, so an earlier failure leaves out untouched. It neither flushes nor
// closes out, so an error in bytes still buffered shows only when the caller does.
bool writeCompressedCopy(std::FILE* unpacked, tilvex::Compression compression, bool vramSafe, std::FILE* out,
                         StreamFault& fault) {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> stream;
    if (!readBack(unpacked, data, fault) || !compressBytes(data, compression, vramSafe, stream, fault)) {
        return false;
    }
    if (std::fwrite(stream.data(), 1, stream.size(), out) != stream.size()) {
        std::snprintf(fault.text, sizeof fault.text, "%s", "write error");
        return false;
    }
    return true;
}

}  // namespace tile_image
