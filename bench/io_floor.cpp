// The floor of a conversion: what moving its bytes costs with no codec work. Reads the input
// in the converter's blocks and writes as many output bytes as a conversion from tiles of
// INSIZE bytes to tiles of OUTSIZE bytes would, in the converter's chunk size, to a new file.
// Sequential: each block read, then its output written, on one thread. Pipelined: the same
// reads on one thread and the same writes on another, through rings of the converter's size.
// Reserved: the output's final size reserved first, beside the file, as tilvex does, and the
// file cut to its written size at the end.
//   io_floor [--pipelined] [--reserved] INSIZE OUTSIZE INFILE OUTFILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "tilvex/tiles.h"

namespace {

constexpr std::size_t kBlockBytes = tilvex::StreamConverter::kReadBlockBytes;
constexpr std::size_t kChunkBytes = tilvex::StreamConverter::kWriteChunkBytes;
constexpr std::size_t kRingChunks = tilvex::StreamConverter::kRingChunks;

// Aligned as the converter's buffers are: the system copies into them at that speed.
alignas(64) unsigned char block[kBlockBytes];
alignas(64) unsigned char chunks[kRingChunks][kChunkBytes];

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

// The chunks handed from the reading thread to the writing one.
class ChunkRing {
public:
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
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        overlap = overlap || std::strcmp(argv[first], "--pipelined") == 0;
        reserved = reserved || std::strcmp(argv[first], "--reserved") == 0;
    }
    if (argc - first != 4 || first - 1 != int{overlap} + int{reserved}) {
        std::fputs("usage: io_floor [--pipelined] [--reserved] INSIZE OUTSIZE INFILE OUTFILE\n", stderr);
        return 2;
    }
    char** const operands = argv + first;
    const auto inputSize = static_cast<std::size_t>(std::atoi(operands[0]));
    const auto outputSize = static_cast<std::size_t>(std::atoi(operands[1]));
    const int input = open(operands[2], O_RDONLY);
    const int output = open(operands[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (input < 0 || output < 0 || inputSize == 0 || outputSize == 0) {
        return 1;
    }
    if (reserved) {
        reserve(input, output, inputSize, outputSize);
    }
    const bool moved =
        overlap ? pipelined(input, output, inputSize, outputSize) : sequential(input, output, inputSize, outputSize);
    if (reserved && !cutToWrittenSize(output)) {
        return 1;
    }
    close(input);
    return close(output) == 0 && moved ? 0 : 1;
}
