// Any bytes as a compressed stream, decoded as the format its first byte names (any other
// first byte picks one by its value): the walk that writes nothing and the decoding agree on
// every outcome, neither reads past the stream nor writes past the stated size, a decoding
// that succeeds makes exactly that size, and takes no more bytes than the bounds that
// readers read a stream by. The same bytes, as the data to compress, go through every encoder
// (LZ both plain and VRAM-safe) and back through the decoder whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "tilvex/compression.h"

namespace {

using fuzz::require;

tilvex::Compression compressionOf(std::uint8_t type) {
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        if (info.compression != tilvex::Compression::None && info.headerType == type) {
            return info.compression;
        }
    }
    constexpr tilvex::Compression kByValue[] = {tilvex::Compression::Lz77, tilvex::Compression::Lz11,
                                                tilvex::Compression::Rle, tilvex::Compression::Huff4,
                                                tilvex::Compression::Huff8};
    return kByValue[type % 5];
}

void roundTrip(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> back(data.size());
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        const bool lz = info.compression == tilvex::Compression::Lz77 || info.compression == tilvex::Compression::Lz11;
        for (const bool vramSafe : {false, true}) {
            if (info.compression == tilvex::Compression::None || (vramSafe && !lz)) {
                continue;
            }
            require(tilvex::compress(info.compression, data, stream, vramSafe));
            const tilvex::StreamResult result = tilvex::decompress(info.compression, stream, back);
            require(result.status == tilvex::StreamStatus::Ok && result.consumed == stream.size() &&
                    std::equal(back.begin(), back.end(), data.begin()));
            require(!vramSafe || tilvex::vramSafeStream(info.compression, stream));
            require(tilvex::plausibleStream(info.compression, stream));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    roundTrip({data, size});
    const tilvex::Compression compression = compressionOf(data[0]);
    // The header as the format's own, so that the walk goes past it.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::copy(data, data + size, copy.get());
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        copy[0] = info.compression == compression ? info.headerType : copy[0];
    }
    const std::span<const std::uint8_t> stream(copy.get(), size);
    const tilvex::StreamResult walked = tilvex::decompress(compression, stream, {});
    require(walked.consumed <= size && walked.produced <= walked.statedSize);
    (void)tilvex::plausibleStream(compression, stream);
    if (walked.status != tilvex::StreamStatus::Ok) {
        return 0;
    }
    require(walked.produced == walked.statedSize);
    // The bound a reader reads a file's stream by holds every stream that decodes.
    require(walked.consumed <=
            tilvex::largestStream(compression, stream.first(std::min(size, tilvex::kStreamStartBytes))));
    require(walked.consumed <= tilvex::largestStream(compression, walked.statedSize));
    // The output exactly the stated size: the sanitizer sees any write past it.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[walked.statedSize]);
    const tilvex::StreamResult decoded = tilvex::decompress(compression, stream, {out.get(), walked.statedSize});
    require(decoded.status == walked.status && decoded.consumed == walked.consumed &&
            decoded.produced == walked.produced);
    return 0;
}
