// How the converter reads and writes its two tile streams: through a stream buffer larger
// than the usual one, and, where the C library has them, through the calls that skip the
// per-call locking of the stream (a run is single-threaded). One request per tile either way.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tilvex {

inline constexpr std::size_t kTileStreamBufferSize = std::size_t{1} << 16;

// Gives the stream `buffer` (kTileStreamBufferSize bytes) as its buffer; before any other use.
inline void prepareTileStream(std::FILE* stream, char* buffer) {
    std::setvbuf(stream, buffer, _IOFBF, kTileStreamBufferSize);
}

#if defined(__GLIBC__)
inline std::size_t readTileBytes(void* bytes, std::size_t count, std::FILE* stream) {
    return fread_unlocked(bytes, 1, count, stream);
}
inline std::size_t writeTileBytes(const void* bytes, std::size_t count, std::FILE* stream) {
    return fwrite_unlocked(bytes, 1, count, stream);
}
inline bool atEndOfStream(std::FILE* stream) { return feof_unlocked(stream) != 0; }
inline bool streamFailed(std::FILE* stream) { return ferror_unlocked(stream) != 0; }
#else
inline std::size_t readTileBytes(void* bytes, std::size_t count, std::FILE* stream) {
    return std::fread(bytes, 1, count, stream);
}
inline std::size_t writeTileBytes(const void* bytes, std::size_t count, std::FILE* stream) {
    return std::fwrite(bytes, 1, count, stream);
}
inline bool atEndOfStream(std::FILE* stream) { return std::feof(stream) != 0; }
inline bool streamFailed(std::FILE* stream) { return std::ferror(stream) != 0; }
#endif

}  // namespace tilvex
