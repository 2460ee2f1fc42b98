// Eight bytes at a time through eight tables of 256 entries (slicing by eight): a file's
// every chunk is checked as it is read, so this runs over every byte of a picture.
#include "png/png_crc.h"

#include <array>

namespace tile_image {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1; slice < tables.size(); ++slice) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

std::uint32_t littleEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::uint32_t chunkCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    crc = ~crc;
    for (; count >= 8; bytes += 8, count -= 8) {
        const std::uint32_t low = littleEndian(bytes) ^ crc;
        const std::uint32_t high = littleEndian(bytes + 4);
        crc = kTables[7][low & 0xFFU] ^ kTables[6][(low >> 8) & 0xFFU] ^ kTables[5][(low >> 16) & 0xFFU] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFFU] ^ kTables[2][(high >> 8) & 0xFFU] ^
              kTables[1][(high >> 16) & 0xFFU] ^ kTables[0][high >> 24];
    }
    for (; count > 0; ++bytes, --count) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *bytes) & 0xFFU];
    }
    return ~crc;
}

}  // namespace tile_image
