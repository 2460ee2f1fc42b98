// The floor of a conversion: what moving its bytes costs with no codec work. Reads the input
// in the converter's blocks and writes as many output bytes as a conversion from tiles of
// INSIZE bytes to tiles of OUTSIZE bytes would, in the converter's chunk size, to a new file.
// Sequential: each block read, then its output written, on one thread. Pipelined: the same
// reads on one thread and the same writes on another, through rings of the converter's size.
// Reserved: the output's final size reserved first, beside the file, as tilvex does, and the
// file cut to its written size at the end.
// Fair: every chunk written is produced afresh, tile by tile, from the tiles read, with the
// least work any conversion does (a copy, a zero-extension to a larger tile, or a fold of a
// larger tile into a smaller one by exclusive or), in whole tiles a chunk as the converter
// fills them. Sequential, the writing thread produces what it writes; pipelined, the reading
// thread produces the chunks and hands them to the writing one through the ring, so that
// every chunk written was filled on another processor, as the converter's are.
//   io_floor [--pipelined] [--reserved] [--fair] INSIZE OUTSIZE INFILE OUTFILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "tilvex/tiles.h"

namespace {

constexpr std::size_t kBlockBytes = tilvex::StreamConverter::kReadBlockBytes;
constexpr std::size_t kChunkBytes = tilvex::StreamConverter::kWriteChunkBytes;
constexpr std::size_t kRingChunks = tilvex::StreamConverter::kRingChunks;

// Aligned as the converter's buffers are: the system copies into them at that speed.
alignas(64) unsigned char block[kBlockBytes];
alignas(64) unsigned char chunks[kRingChunks][kChunkBytes];
// The fair floor's read block: room before the bytes read for an unfinished tile carried over,
// and after them for the zeros that complete a short last tile.
alignas(64) unsigned char tileBlock[tilvex::kMaxTileBytes + kBlockBytes + tilvex::kMaxTileBytes];

bool writeAll(int file, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The output bytes due once `inputBytes` have been read: whole tiles only until the end.
std::size_t outputDue(std::size_t inputBytes, bool ended, std::size_t inputSize, std::size_t outputSize) {
    const std::size_t tiles = ended ? (inputBytes + inputSize - 1) / inputSize : inputBytes / inputSize;
    return tiles * outputSize;
}

// Reads the whole input in blocks, handing every chunk of output that falls due to `emit`.
template <typename Emit>
bool readAndEmit(int input, std::size_t inputSize, std::size_t outputSize, Emit emit) {
    std::size_t inputBytes = 0;
    std::size_t outputBytes = 0;  // handed over so far
    for (;;) {
        const ssize_t received = read(input, block, sizeof block);
        if (received < 0) {
            return false;
        }
        inputBytes += static_cast<std::size_t>(received);
        const std::size_t due = outputDue(inputBytes, received == 0, inputSize, outputSize);
        while (outputBytes < due) {
            const std::size_t count = std::min(kChunkBytes, due - outputBytes);
            if (!emit(count)) {
                return false;
            }
            outputBytes += count;
        }
        if (received == 0) {
            return true;
        }
    }
}

bool sequential(int input, int output, std::size_t inputSize, std::size_t outputSize) {
    return readAndEmit(input, inputSize, outputSize,
                       [&](std::size_t count) { return writeAll(output, chunks[0], count); });
}

// `count` tiles of In bytes made into tiles of Out bytes: copied, zero-extended or folded.
template <std::size_t In, std::size_t Out>
void produceTiles(const unsigned char* in, std::size_t count, unsigned char* out) {
    if constexpr (In == Out) {
        std::memcpy(out, in, count * In);
        return;
    }
    for (std::size_t tile = 0; tile < count; ++tile, in += In, out += Out) {
        if constexpr (Out > In) {
            std::memcpy(out, in, In);
            std::memset(out + In, 0, Out - In);
        } else {
            // Word by word: every input word is read once, and Out / 8 words written.
            std::uint64_t words[Out / 8];
            std::memcpy(words, in, Out);
            for (std::size_t at = Out / 8; at < In / 8; ++at) {
                std::uint64_t word = 0;
                std::memcpy(&word, in + 8 * at, sizeof word);
                words[at % (Out / 8)] ^= word;
            }
            std::memcpy(out, words, Out);
        }
    }
}

using Producer = void (*)(const unsigned char*, std::size_t, unsigned char*);

// The tile sizes of every format: 8 bytes a bit of a pixel, 1 to 8 bits.
template <std::size_t In, std::size_t... Outs>
Producer producerFor(std::size_t outputSize, std::index_sequence<Outs...>) {
    Producer chosen = nullptr;
    static_cast<void>(
        ((outputSize == 8 * (Outs + 1) ? (chosen = produceTiles<In, 8 * (Outs + 1)>, true) : false) || ...));
    return chosen;
}

template <std::size_t... Ins>
Producer producerFor(std::size_t inputSize, std::size_t outputSize, std::index_sequence<Ins...>) {
    Producer chosen = nullptr;
    static_cast<void>(((inputSize == 8 * (Ins + 1)
                            ? (chosen = producerFor<8 * (Ins + 1)>(outputSize, std::make_index_sequence<8>{}), true)
                            : false) ||
                       ...));
    return chosen;
}

// Reads the whole input in blocks and produces its output tiles chunk by chunk: `next` gives
// the chunk to fill, `done` takes the bytes filled in it.
template <typename Next, typename Done>
bool readAndProduce(int input, std::size_t inputSize, std::size_t outputSize, Producer produce, Next next, Done done) {
    unsigned char* const received = tileBlock + tilvex::kMaxTileBytes;
    std::size_t carried = 0;
    unsigned char* chunk = next();
    std::size_t filled = 0;
    for (;;) {
        const ssize_t count = read(input, received, kBlockBytes);
        if (count < 0) {
            return false;
        }
        unsigned char* tiles = received - carried;
        std::size_t bytes = carried + static_cast<std::size_t>(count);
        if (count == 0 && bytes > 0) {  // a short last tile, completed by zeros
            std::memset(tiles + bytes, 0, inputSize - bytes);
            bytes = inputSize;
        }
        std::size_t left = bytes / inputSize;
        while (left > 0) {
            if (kChunkBytes - filled < outputSize) {
                if (!done(filled)) {
                    return false;
                }
                chunk = next();
                filled = 0;
            }
            const std::size_t piece = std::min(left, (kChunkBytes - filled) / outputSize);
            produce(tiles, piece, chunk + filled);
            tiles += piece * inputSize;
            filled += piece * outputSize;
            left -= piece;
        }
        carried = bytes % inputSize;
        std::memmove(received - carried, tiles, carried);
        if (count == 0) {
            return filled == 0 || done(filled);
        }
    }
}

bool fairSequential(int input, int output, std::size_t inputSize, std::size_t outputSize, Producer produce) {
    return readAndProduce(
        input, inputSize, outputSize, produce, [] { return chunks[0]; },
        [&](std::size_t count) { return writeAll(output, chunks[0], count); });
}

// The chunks handed from the reading thread to the writing one.
class ChunkRing {
public:
    // The slot of the next chunk to put, once it is free.
    std::size_t free() {
        std::unique_lock<std::mutex> hold(lock_);
        freed_.wait(hold, [&] { return put_ - taken_ < kRingChunks; });
        return put_ % kRingChunks;
    }
    void put(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        freed_.wait(hold, [&] { return put_ - taken_ < kRingChunks; });
        sizes_[put_++ % kRingChunks] = count;
        filled_.notify_one();
    }
    void close() {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        filled_.notify_one();
    }
    // The size of the next chunk; 0 once the ring is closed and empty.
    std::size_t take(std::size_t& slot) {
        std::unique_lock<std::mutex> hold(lock_);
        filled_.wait(hold, [&] { return put_ > taken_ || closed_; });
        if (put_ == taken_) {
            return 0;
        }
        slot = taken_ % kRingChunks;
        return sizes_[slot];
    }
    void release() {
        const std::lock_guard<std::mutex> hold(lock_);
        ++taken_;
        freed_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable filled_;
    std::condition_variable freed_;
    std::size_t sizes_[kRingChunks]{};
    std::size_t put_ = 0;
    std::size_t taken_ = 0;
    bool closed_ = false;
};

bool pipelined(int input, int output, std::size_t inputSize, std::size_t outputSize) {
    ChunkRing ring;
    bool written = true;
    std::thread writer([&] {
        std::size_t slot = 0;
        while (const std::size_t count = ring.take(slot)) {
            written = written && writeAll(output, chunks[slot], count);
            ring.release();
        }
    });
    const bool read = readAndEmit(input, inputSize, outputSize, [&](std::size_t count) {
        ring.put(count);
        return true;
    });
    ring.close();
    writer.join();
    return read && written;
}

bool fairPipelined(int input, int output, std::size_t inputSize, std::size_t outputSize, Producer produce) {
    ChunkRing ring;
    bool written = true;
    std::thread writer([&] {
        std::size_t slot = 0;
        while (const std::size_t count = ring.take(slot)) {
            written = written && writeAll(output, chunks[slot], count);
            ring.release();
        }
    });
    const bool read = readAndProduce(
        input, inputSize, outputSize, produce, [&] { return chunks[ring.free()]; },
        [&](std::size_t count) {
            ring.put(count);
            return true;
        });
    ring.close();
    writer.join();
    return read && written;
}

}  // namespace

// The output's final size reserved, without changing the file's size.
void reserve(int input, int output, std::size_t inputSize, std::size_t outputSize) {
    struct stat status {};
    if (fstat(input, &status) == 0 && status.st_size > 0) {
        const auto tiles = (static_cast<std::size_t>(status.st_size) + inputSize - 1) / inputSize;
        static_cast<void>(fallocate(output, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(tiles * outputSize)));
    }
}

bool cutToWrittenSize(int output) {
    struct stat status {};
    return fstat(output, &status) == 0 && ftruncate(output, status.st_size) == 0;
}

int main(int argc, char** argv) {
    bool overlap = false;
    bool reserved = false;
    bool fair = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        overlap = overlap || std::strcmp(argv[first], "--pipelined") == 0;
        reserved = reserved || std::strcmp(argv[first], "--reserved") == 0;
        fair = fair || std::strcmp(argv[first], "--fair") == 0;
    }
    if (argc - first != 4 || first - 1 != int{overlap} + int{reserved} + int{fair}) {
        std::fputs("usage: io_floor [--pipelined] [--reserved] [--fair] INSIZE OUTSIZE INFILE OUTFILE\n", stderr);
        return 2;
    }
    char** const operands = argv + first;
    const auto inputSize = static_cast<std::size_t>(std::atoi(operands[0]));
    const auto outputSize = static_cast<std::size_t>(std::atoi(operands[1]));
    const int input = open(operands[2], O_RDONLY);
    const int output = open(operands[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const Producer produce = producerFor(inputSize, outputSize, std::make_index_sequence<8>{});
    if (input < 0 || output < 0 || inputSize == 0 || outputSize == 0 || (fair && produce == nullptr)) {
        return 1;
    }
    if (reserved) {
        reserve(input, output, inputSize, outputSize);
    }
    bool moved = false;
    if (fair) {
        moved = overlap ? fairPipelined(input, output, inputSize, outputSize, produce)
                        : fairSequential(input, output, inputSize, outputSize, produce);
    } else {
        moved = overlap ? pipelined(input, output, inputSize, outputSize)
                        : sequential(input, output, inputSize, outputSize);
    }
    if (reserved && !cutToWrittenSize(output)) {
        return 1;
    }
    close(input);
    return close(output) == 0 && moved ? 0 : 1;
}
