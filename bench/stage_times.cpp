// The time of each stage of a conversion, to show which one bounds it: the whole conversion
// file to file, the time spent inside the reads and inside the writes (each on its own
// thread), and the conversion alone, from the input held in memory to a sink that keeps
// nothing. Milliseconds, the median of ROUNDS runs. OUTFILE is replaced by a new file in
// every run, whose final size is reserved first and cut to what was written at the end, as
// tilvex does.
//   stage_times INMODE OUTMODE INFILE OUTFILE [ROUNDS]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "memory_source.h"
#include "tilvex/tiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TimedFileSource final : public tilvex::ByteSource {
public:
    explicit TimedFileSource(int file) : file_(file) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override {
        const Clock::time_point start = Clock::now();
        const ssize_t received = ::read(file_, bytes, capacity);
        busy += millisecondsSince(start);
        return received;
    }
    double busy = 0;

private:
    int file_;
};

class TimedFileSink final : public tilvex::ByteSink {
public:
    explicit TimedFileSink(int file) : file_(file) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const Clock::time_point start = Clock::now();
        while (count > 0) {
            const ssize_t written = ::write(file_, bytes, count);
            if (written <= 0) {
                return false;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        busy += millisecondsSince(start);
        return true;
    }
    double busy = 0;

private:
    int file_;
};

class NullSink final : public tilvex::ByteSink {
public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> readWhole(const char* path) {
    std::vector<std::uint8_t> bytes;
    const int file = open(path, O_RDONLY);
    std::uint8_t block[1 << 16];
    ssize_t received = 0;
    while (file >= 0 && (received = ::read(file, block, sizeof block)) > 0) {
        bytes.insert(bytes.end(), block, block + received);
    }
    close(file);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fputs("usage: stage_times INMODE OUTMODE INFILE OUTFILE [ROUNDS]\n", stderr);
        return 2;
    }
    const auto in = tilvex::findTileFormat(argv[1]);
    const auto out = tilvex::findTileFormat(argv[2]);
    const int rounds = argc == 6 ? std::atoi(argv[5]) : 5;
    if (!in || !out || rounds < 1) {
        return 2;
    }
    auto converter = std::make_unique<tilvex::StreamConverter>(*in, *out, 1);
    std::vector<double> whole, reading, writing, converting;
    bool convertingThreads = false;  // in a file-to-file conversion
    const std::vector<std::uint8_t> input = readWhole(argv[3]);
    for (int round = 0; round < rounds; ++round) {
        // A new output file every round, as in the end-to-end benchmark.
        unlink(argv[4]);
        const int source = open(argv[3], O_RDONLY);
        const int sink = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (source < 0 || sink < 0) {
            return 1;
        }
        TimedFileSource timedSource(source);
        TimedFileSink timedSink(sink);
        const Clock::time_point start = Clock::now();
        const auto tiles = (input.size() + in->tileBytes() - 1) / in->tileBytes();
        static_cast<void>(fallocate(sink, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(tiles * out->tileBytes())));
        const bool converted = converter->convert(timedSource, timedSink) == tilvex::ConversionOutcome::Converted;
        struct stat status {};
        const bool cut = fstat(sink, &status) == 0 && ftruncate(sink, status.st_size) == 0;
        close(source);
        close(sink);
        whole.push_back(millisecondsSince(start));
        reading.push_back(timedSource.busy);
        writing.push_back(timedSink.busy);
        if (!converted || !cut) {
            return 1;
        }
        convertingThreads = convertingThreads || converter->startedConvertingThreads() > 0;
        MemorySource memory(input);
        NullSink nothing;
        const Clock::time_point alone = Clock::now();
        static_cast<void>(converter->convert(memory, nothing));
        converting.push_back(millisecondsSince(alone));
    }
    std::printf("%s to %s: whole %.1f ms, reads %.1f ms, writes %.1f ms, conversion alone %.1f ms%s%s\n", argv[1],
                argv[2], median(whole), median(reading), median(writing), median(converting),
                converter->startedThreads() ? "" : " (one thread)", convertingThreads ? " (converting threads)" : "");
    return 0;
}
