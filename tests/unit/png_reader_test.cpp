/*
 * Checks PngReader's row reading against a picture that PngWriter has just written to a temporary
 * file. One test offers a buffer one byte too small and then one that fits, on the same reader;
 * the other asks for a row with no picture begun.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "png/png_file.h"

namespace tile_image {
namespace {

constexpr std::uint32_t kWidth = 16;

// An indexed picture of kWidth x 8 pixels, each pixel's index its column modulo 4, in a
// temporary file.
std::FILE* indexedPicture() {
    std::FILE* file = std::tmpfile();
    Palette palette{};
    for (std::uint8_t i = 0; i < 4; ++i) {
        palette[i] = {static_cast<std::uint8_t>(60 * i), 0, 0};
    }
    std::array<std::uint8_t, kWidth> row{};
    for (std::size_t x = 0; x < kWidth; ++x) {
        row[x] = static_cast<std::uint8_t>(x % 4);
    }
    PngWriter writer;
    PngError error;
    // The && chain stops at the first failure, so a null file is never written to.
    bool written = file != nullptr && writer.begin(file, kWidth, 8, 2, palette, 4, 2, "", "2p", error);
    for (int y = 0; y < 8 && written; ++y) {
        written = writer.writeRow(row.data(), error);
    }
    written = written && writer.finish(error) && std::fflush(file) == 0;
    // ASSERT_TRUE needs a void function, so a failure is only recorded here; the caller checks for
    // null and closes the file.
    EXPECT_TRUE(written) << error.text;
    return file;
}

TEST(PngReader, ReadsARowOnlyIntoABufferThatHoldsIt) {
    std::FILE* file = indexedPicture();
    ASSERT_NE(file, nullptr);
    PngReader reader;
    PngHeader header;
    PngError error;
    ASSERT_TRUE(reader.begin(file, header, error)) << error.text;
    ASSERT_EQ(header.width, kWidth);

    // The extra last byte must keep its 0xAA, showing that a full row of 16 stops at pixels[15].
    std::array<std::uint8_t, kWidth + 1> pixels{};
    pixels.fill(0xAA);
    EXPECT_FALSE(reader.readRow(pixels.data(), kWidth - 1, error));
    EXPECT_STRNE(error.text, "");
    for (const std::uint8_t byte : pixels) {
        EXPECT_EQ(byte, 0xAA);  // nothing written
    }

    // The refused call must leave the reader usable. All rows are alike, so this doesn't show
    // which row comes back.
    ASSERT_TRUE(reader.readRow(pixels.data(), kWidth, error)) << error.text;
    for (std::size_t x = 0; x < kWidth; ++x) {
        EXPECT_EQ(pixels[x], x % 4) << x;
    }
    EXPECT_EQ(pixels[kWidth], 0xAA);
    reader.close();
    std::fclose(file);
}

TEST(PngReader, ReadsNoRowBeforeAPictureIsBegun) {
    PngReader reader;
    std::array<std::uint8_t, 4 * kMaxPictureWidth> pixels{};
    PngError error;
    EXPECT_FALSE(reader.readRow(pixels.data(), pixels.size(), error));
}

}  // namespace
}  // namespace tile_image
