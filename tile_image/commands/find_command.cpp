// find: the compressed streams in a ROM, tried at every offset that is a multiple of 4 (the
// console reads the header as a word). A stream is listed when its header states a size in
// --min-size to --max-size, it decodes to that size inside the file (a walk that writes
// nothing), and it is laid out as an encoder writes one. Every find is listed, overlapping
// ones too, so that a false find never hides a real stream.
#include <memory>
#include <new>

#include "commands/commands.h"
#include "files/platform_io.h"
#include "files/report.h"
#include "tilvex/compression.h"

namespace tile_image {
namespace {

constexpr char kRomNotPlain[] = "is not a plain file (find reads the ROM whole)";

// The compression whose header type this byte is, among those asked for.
std::optional<tilvex::Compression> askedFor(std::uint8_t type, unsigned list) {
    for (const tilvex::CompressionInfo& info : tilvex::compressions()) {
        const bool asked = list == 0 || (list & 1U << static_cast<unsigned>(info.compression)) != 0;
        if (info.compression != tilvex::Compression::None && info.headerType == type && asked) {
            return info.compression;
        }
    }
    return std::nullopt;
}

// The stream at `offset`, when it is one: its bytes and sizes in `found`.
bool streamAt(std::span<const std::uint8_t> rom, std::size_t offset, tilvex::Compression compression,
              const ImageOptions& options, tilvex::StreamResult& found) {
    const std::span<const std::uint8_t> rest = rom.subspan(offset);
    const tilvex::StreamResult header = tilvex::readStreamHeader(compression, rest);
    if (header.status != tilvex::StreamStatus::Ok || header.statedSize < options.minSize ||
        header.statedSize > options.maxSize) {
        return false;
    }
    const std::size_t most = tilvex::largestStream(compression, header.statedSize);
    const std::span<const std::uint8_t> stream = rest.first(most < rest.size() ? most : rest.size());
    // The layout first: on bytes that are no stream it fails sooner than the walk.
    if (!tilvex::plausibleStream(compression, stream)) {
        return false;
    }
    found = tilvex::decompress(compression, stream, {});
    return found.status == tilvex::StreamStatus::Ok;
}

bool readRom(const char* name, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size, std::FILE* errors) {
    std::FILE* file = openFile(name, "rb");
    if (file == nullptr) {
        reportErrno(errors, name, "cannot open");
        return false;
    }
    std::uint64_t length = 0;
    if (!isRegularFile(file, length)) {
        std::fclose(file);
        report(errors, name, kRomNotPlain);
        return false;
    }
    size = static_cast<std::size_t>(length);
    bytes.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (bytes == nullptr) {
        std::fclose(file);
        report(errors, name, "out of memory");
        return false;
    }
    const std::size_t got = std::fread(bytes.get(), 1, size, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        report(errors, name, "read error");
        return false;
    }
    size = got;
    return true;
}

}  // namespace

int runFind(const CommandRun& run) {
    const ImageOptions& options = run.options;
    if (isOtherThanRegularFile(options.tiles)) {
        report(run.errors, options.tiles, kRomNotPlain);
        return 1;
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    if (!readRom(options.tiles, bytes, size, run.errors)) {
        return 1;
    }
    const std::span<const std::uint8_t> rom(bytes.get(), size);
    std::uint64_t finds = 0;
    for (std::size_t offset = 0; offset + tilvex::kStreamHeaderBytes <= size; offset += 4) {
        const auto compression = askedFor(rom[offset], options.compressionList);
        tilvex::StreamResult found;
        if (!compression || !streamAt(rom, offset, *compression, options, found)) {
            continue;
        }
        const std::string_view name = tilvex::compressionName(*compression);
        std::fprintf(run.out, "0x%08llx %.*s %zu %lu", static_cast<unsigned long long>(offset),
                     static_cast<int>(name.size()), name.data(), found.consumed,
                     static_cast<unsigned long>(found.statedSize));
        if (options.format) {
            std::fprintf(run.out, " %zu", found.statedSize / options.format->tileBytes());
        }
        std::fputc('\n', run.out);
        ++finds;
    }
    if (std::fflush(run.out) != 0 || std::ferror(run.out) != 0) {
        reportErrno(run.errors, "standard output", "cannot write");
        return 1;
    }
    if (finds == 0) {
        report(run.errors, options.tiles, "no compressed stream found");
        return 1;
    }
    return 0;
}

}  // namespace tile_image
