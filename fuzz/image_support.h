// What the fuzzers of tilvex-image share: files written and read back in the private
// folder, PNG check sums made right so that a mutated picture reaches the code past them,
// and a command line run in-process with its messages kept.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "commands/image_command.h"
#include "fuzz_support.h"
#include "png/png_crc.h"
#include "png/png_file.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

inline void writeFile(const char* name, const std::uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    require(file != nullptr);
    require(size == 0 || std::fwrite(bytes, 1, size, file) == size);
    require(std::fclose(file) == 0);
}

inline void writeFile(const char* name, const Bytes& bytes) { writeFile(name, bytes.data(), bytes.size()); }

// The file's bytes; false when it does not exist.
inline bool readFile(const char* name, Bytes& bytes) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(file);
    return true;
}

inline bool exists(const char* name) { return access(name, F_OK) == 0; }

inline std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Gives every whole chunk after the signature the check sum of its kind and data, so that a
// mutation of a picture is read as a picture and not refused at its first damaged chunk.
inline void fixCheckSums(Bytes& png) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(png.data() + at);
        if (length > png.size() - at - 12) {
            return;
        }
        const std::uint32_t sum = tile_image::chunkCrc(0, png.data() + at + 4, std::size_t{length} + 4);
        for (int i = 0; i < 4; ++i) {
            png[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
        }
        at += std::size_t{length} + 12;
    }
}

// The next row of the picture into `row`, which holds exactly a row: through the reader's
// call with the buffer's size where it has one, else through the call without it.
template <class Reader>
bool readRow(Reader& reader, Bytes& row, tile_image::PngError& error) {
    if constexpr (requires { reader.readRow(row.data(), row.size(), error); }) {
        return reader.readRow(row.data(), row.size(), error);
    } else {
        return reader.readRow(row.data(), error);
    }
}

// The picture's rows as the reader gives them, each into a buffer of its exact size, so that
// a row written past its end is a sanitizer's report; rows are kept only while they number
// at most `keep`. False, with the reason said, when the picture is refused.
inline bool readPicture(const char* name, tile_image::PngHeader& header, std::vector<Bytes>& rows, std::size_t keep) {
    std::FILE* file = std::fopen(name, "rb");
    require(file != nullptr);
    tile_image::PngReader reader;
    tile_image::PngError error;
    bool whole = reader.begin(file, header, error);
    if (whole) {
        require(header.width >= 1 && header.width <= tile_image::kMaxPictureWidth);
        require(header.height >= 1 && header.height <= tile_image::kMaxPictureHeight);
        require(header.entryCount <= 256);
        for (std::uint32_t y = 0; whole && y < header.height; ++y) {
            Bytes row(header.width * tile_image::bytesPerReadPixel(header.colors));
            whole = readRow(reader, row, error);
            if (whole && header.height <= keep) {
                rows.push_back(std::move(row));
            }
        }
    }
    require(whole || error.text[0] != '\0');
    reader.close();
    std::fclose(file);
    return whole;
}

// A command line of tilvex-image run in-process: its status and its messages.
struct Run {
    int status = 0;
    std::string errors;
};

// A stream that takes the messages of the rooms' own functions and keeps none.
inline std::FILE* discard() {
    static std::FILE* stream = std::fopen("/dev/null", "w");
    require(stream != nullptr);
    return stream;
}

// The handlers of the signals that the program's clean-up takes over the first time it makes
// a temporary file: the fuzzer's own, put back after every run (its timer is SIGALRM).
constexpr int kFuzzerSignals[] = {SIGALRM, SIGINT, SIGTERM, SIGXFSZ, SIGUSR1, SIGUSR2};

// The status is what the property asks, or the run's messages are shown before the fuzzer stops.
inline void requireStatus(const Run& run, bool property) {
    if (!property) {
        std::fprintf(stderr, "status %d, messages:\n%s", run.status, run.errors.c_str());
        std::abort();
    }
}

inline Run runImage(const std::vector<std::string>& arguments) {
    static std::FILE* errors = std::tmpfile();
    require(errors != nullptr);
    struct sigaction handlers[std::size(kFuzzerSignals)] = {};
    for (std::size_t i = 0; i < std::size(kFuzzerSignals); ++i) {
        require(sigaction(kFuzzerSignals[i], nullptr, &handlers[i]) == 0);
    }
    std::rewind(errors);
    require(ftruncate(fileno(errors), 0) == 0);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    Run run;
    run.status = tile_image::runTileImage(static_cast<int>(argv.size()), argv.data(), discard(), errors, 0);
    for (std::size_t i = 0; i < std::size(kFuzzerSignals); ++i) {
        require(sigaction(kFuzzerSignals[i], &handlers[i], nullptr) == 0);
    }
    std::fflush(errors);
    run.errors = readAll(errors);
    return run;
}

// Every status is documented: 0 done, 1 a file or its data, 2 usage; any but 0 says why,
// on one or more lines that each name the program.
inline void requireDocumentedOutcome(const Run& run) {
    requireStatus(run, run.status == 0 || run.status == 1 || run.status == 2);
    requireStatus(run, run.status == 0 || (!run.errors.empty() && run.errors.back() == '\n' &&
                                           run.errors.find("tilvex-image") != std::string::npos));
}

inline void removeFiles(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::remove(name);
    }
}

}  // namespace fuzz
