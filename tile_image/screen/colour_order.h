// The order of the colours inside made sub-palettes, chosen so that one shape drawn in
// several sub-palettes is one tile. A colour of a sub-palette is a node. Cells of one pattern
// (the same shape, mirrors included with --flips) pair their nodes pixel by pixel; a pairing
// is kept where no two nodes of one sub-palette come together, and the nodes joined so form
// roles. Each role then takes one value in every sub-palette it touches: roles in the order
// of their first cell, each the lowest value free in all of its sub-palettes; a role that
// finds none gives each of its nodes the lowest value free in its own. Deterministic: only
// the cells' order decides.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "screen/flat_index.h"

namespace tile_image {

using CellNodes = std::array<std::uint16_t, 64>;

class ColourOrder {
public:
    // At most 256 nodes (every sub-palette's entries together), and a pixel of value 0 (the
    // backdrop or transparent) is the one past them.
    static constexpr std::size_t kMaxNodes = 256;
    static constexpr std::uint16_t kZero = kMaxNodes;
    static constexpr std::size_t kMaxPalettes = 256;

    // `flips`: mirrored cells are one tile. `firstValue`: 1 where value 0 is kept, else 0.
    ColourOrder(bool flips, std::size_t firstValue, std::size_t size);

    // A node of sub-palette `palette`, numbered from 0 in the order of the calls (the order
    // in which the cells first hold them).
    std::uint16_t addNode(std::uint32_t palette);

    // A cell's pixels as nodes, each distinct cell once, in the order of their first cells.
    void addCell(const CellNodes& nodes);

    // The value of every node.
    std::vector<std::uint8_t> values();

private:
    using Pattern = std::array<std::uint8_t, 64>;
    struct Labelled {
        Pattern pattern;
        std::array<std::uint16_t, 64> nodeOf;  // of each label
        std::size_t labels;
    };
    struct Joined {
        std::uint16_t child;
        std::uint16_t root;
        std::bitset<kMaxPalettes> palettes;  // of `root`, before
        std::uint16_t rank;                  // of `root`, before
    };

    void label(const CellNodes& nodes, int mirror, Labelled& out);
    bool pair(const std::uint16_t* first, const std::uint16_t* second, std::size_t labels);
    std::uint16_t find(std::uint16_t node) const;

    bool flips_;
    std::size_t firstValue_;
    std::size_t size_;
    std::vector<std::uint32_t> paletteOf_;  // of each node
    std::vector<std::uint16_t> parent_;
    std::vector<std::uint16_t> rank_;
    std::vector<std::bitset<kMaxPalettes>> palettes_;  // of each root
    std::vector<Joined> joined_;                       // the pairing being tried, to undo
    FlatIndex<Pattern> patterns_;
    std::vector<std::uint32_t> firstShape_;  // of each pattern: its first shape, or kNone
    std::vector<std::uint32_t> nextShape_;   // of each shape: the next of its pattern
    std::vector<std::uint8_t> shapesKept_;   // of each pattern
    std::vector<std::uint16_t> shapeNodes_;  // 64 a shape: the nodes of its labels
    Labelled labelled_;
    Labelled other_;
    std::array<std::uint8_t, kMaxNodes + 1> labelOf_{};  // label + 1 while a cell is labelled, else 0
};

}  // namespace tile_image
