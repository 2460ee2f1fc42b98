/*
 * Picks a value for each node so that cells of one pattern under different sub-palettes get the
 * same values where possible. addNode makes a tree of one node; addCell reduces a cell to its
 * pattern and joins its nodes to those of a kept cell of that pattern; values then gives each tree
 * a common value if its sub-palettes have one free. Nodes must be added before the cells that use
 * them, and the order of cells matters, as an earlier join can bar a later one.
 */
#include "screen/colour_order.h"

#include <cstring>
#include <utility>

namespace tile_image {
namespace {

// The shapes of one pattern that a cell is tried against; beyond them a cell that pairs with
// none of them is not kept, so that a pattern drawn in many ways costs a few tries a cell.
constexpr std::uint8_t kShapesKept = 4;

}  // namespace

ColourOrder::ColourOrder(bool flips, std::size_t firstValue, std::size_t size)
    : flips_(flips), firstValue_(firstValue), size_(size) {}

// The node's number is its index in all four vectors, so they must grow together.
std::uint16_t ColourOrder::addNode(std::uint32_t palette) {
    const auto node = static_cast<std::uint16_t>(paletteOf_.size());
    paletteOf_.push_back(palette);
    parent_.push_back(node);
    rank_.push_back(0);
    palettes_.emplace_back().set(palette);
    return node;
}

// The pattern read in the order of a mirror (bit 0 right to left, bit 1 bottom to top):
// each pixel the order of first appearance of its node.
void ColourOrder::label(const CellNodes& nodes, int mirror, Labelled& out) {
    std::uint8_t next = 0;
    const std::size_t flipX = (mirror & 1) != 0 ? 7 : 0;
    const std::size_t flipY = (mirror & 2) != 0 ? 7 : 0;
    for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            const std::uint16_t node = nodes[8 * (y ^ flipY) + (x ^ flipX)];
            if (labelOf_[node] == 0) {
                out.nodeOf[next++] = node;
                // next is already raised, so the table holds the label plus one and zero means not
                // met yet. Nodes 5 5 9 5 read as 0 0 1 0, with 5 and 9 in nodeOf.
                labelOf_[node] = next;
            }
            out.pattern[8 * y + x] = static_cast<std::uint8_t>(labelOf_[node] - 1);
        }
    }
    out.labels = next;
    for (std::size_t i = 0; i < next; ++i) {
        labelOf_[out.nodeOf[i]] = 0;
    }
}

// Paths are not shortened here: pair undoes only the links it recorded, and a shortcut made across
// one of them would survive. Joining by rank keeps the paths short.
std::uint16_t ColourOrder::find(std::uint16_t node) const {
    while (parent_[node] != node) {
        node = parent_[node];
    }
    return node;
}

// Joins the nodes of two cells of one pattern label by label: false, with nothing joined,
// where two nodes of one sub-palette would come together or value 0 would meet a colour.
bool ColourOrder::pair(const std::uint16_t* first, const std::uint16_t* second, std::size_t labels) {
    joined_.clear();
    bool paired = true;
    for (std::size_t i = 0; i < labels && paired; ++i) {
        if (first[i] == kZero || second[i] == kZero) {
            paired = first[i] == second[i];
            continue;
        }
        std::uint16_t root = find(first[i]);
        std::uint16_t child = find(second[i]);
        if (root == child) {
            continue;
        }
        // The nodes of a tree are to share a value, so it may hold only one of each sub-palette.
        // Sets {1, 3} and {2} join as {1, 2, 3}; {1, 3} and {3} do not.
        if ((palettes_[root] & palettes_[child]).any()) {
            paired = false;
            continue;
        }
        if (rank_[root] < rank_[child]) {
            std::swap(root, child);
        }
        joined_.push_back({child, root, palettes_[root], rank_[root]});
        parent_[child] = root;
        palettes_[root] |= palettes_[child];
        rank_[root] = static_cast<std::uint16_t>(rank_[root] + (rank_[root] == rank_[child] ? 1 : 0));
    }
    // Undone last to first: a root may have changed several times, and its oldest saved set and
    // rank must be written last.
    for (std::size_t i = joined_.size(); !paired && i-- > 0;) {
        parent_[joined_[i].child] = joined_[i].child;
        palettes_[joined_[i].root] = joined_[i].palettes;
        rank_[joined_[i].root] = joined_[i].rank;
    }
    return paired;
}

void ColourOrder::addCell(const CellNodes& nodes) {
    label(nodes, 0, labelled_);
    // The smallest of the four readings stands for the cell, so mirrored cells meet under one
    // pattern. The swap moves nodeOf along with the pattern it belongs to.
    for (int mirror = 1; flips_ && mirror < 4; ++mirror) {
        label(nodes, mirror, other_);
        if (std::memcmp(other_.pattern.data(), labelled_.pattern.data(), labelled_.pattern.size()) < 0) {
            std::swap(labelled_, other_);
        }
    }
    bool added = false;
    const std::uint32_t pattern = patterns_.add(labelled_.pattern, added);
    if (added) {
        firstShape_.push_back(FlatIndex<Pattern>::kNone);
        shapesKept_.push_back(0);
    }
    std::uint32_t* link = &firstShape_[pattern];
    for (; *link != FlatIndex<Pattern>::kNone; link = &nextShape_[*link]) {
        if (pair(&shapeNodes_[64 * std::size_t{*link}], labelled_.nodeOf.data(), labelled_.labels)) {
            return;
        }
    }
    if (shapesKept_[pattern] < kShapesKept) {
        ++shapesKept_[pattern];
        *link = static_cast<std::uint32_t>(nextShape_.size());
        // Must follow the write through link, which may point into nextShape_ and would dangle
        // once push_back moved the storage.
        nextShape_.push_back(FlatIndex<Pattern>::kNone);
        shapeNodes_.insert(shapeNodes_.end(), labelled_.nodeOf.begin(), labelled_.nodeOf.end());
    }
}

std::vector<std::uint8_t> ColourOrder::values() {
    const std::size_t nodes = paletteOf_.size();
    std::vector<std::bitset<256>> used;
    for (const std::uint32_t palette : paletteOf_) {
        if (palette >= used.size()) {
            used.resize(palette + 1);
        }
    }
    std::vector<std::uint8_t> value(nodes, 0);
    std::vector<std::uint8_t> done(nodes, 0);
    std::vector<std::uint16_t> members;
    for (std::uint16_t first = 0; first < nodes; ++first) {
        const std::uint16_t root = find(first);
        if (done[root] != 0) {
            continue;
        }
        done[root] = 1;
        members.clear();
        for (std::uint16_t node = 0; node < nodes; ++node) {
            if (find(node) == root) {
                members.push_back(node);
            }
        }
        std::size_t shared = firstValue_;
        for (; shared < size_; ++shared) {
            bool free = true;
            for (const std::uint16_t node : members) {
                free = free && !used[paletteOf_[node]].test(shared);
            }
            if (free) {
                break;
            }
        }
        for (const std::uint16_t node : members) {
            // Without a common value each member takes its own lowest free one. With firstValue_ 1
            // and size_ 3, if one sub-palette has used 1 and the other 2, their nodes get 2 and 1.
            // This stays below size_ as long as no sub-palette has more than size_ - firstValue_
            // nodes.
            std::size_t own = shared < size_ ? shared : firstValue_;
            while (used[paletteOf_[node]].test(own)) {
                ++own;
            }
            used[paletteOf_[node]].set(own);
            value[node] = static_cast<std::uint8_t>(own);
        }
    }
    return value;
}

}  // namespace tile_image
