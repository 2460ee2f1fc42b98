// The encoders of the compressed streams. An LZ or run-length encoder's only freedom is the
// parse, so each finds, for every position, the longest copy it may take there and then the
// cheapest way to the end by dynamic programming from the last byte back; a Huffman encoder's
// is the code and the tree's layout.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tilvex/compression.h"

namespace tilvex {
namespace {

constexpr std::size_t kWindow = 4096;  // the farthest an LZ copy reaches back
constexpr std::size_t kMinCopy = 3;

void putHeader(std::vector<std::uint8_t>& stream, std::uint8_t type, std::size_t size) {
    stream.push_back(type);
    stream.push_back(static_cast<std::uint8_t>(size));
    stream.push_back(static_cast<std::uint8_t>(size >> 8));
    stream.push_back(static_cast<std::uint8_t>(size >> 16));
}

std::uint8_t typeOf(Compression compression) {
    for (const CompressionInfo& info : compressions()) {
        if (info.compression == compression) {
            return info.headerType;
        }
    }
    return 0;
}

// The longest copy at every position, and a distance that gives it: hash chains over the
// next 3 bytes, each position starting from the copy of the one before (one byte shorter
// at the same distance), so that a long run is not compared again at every byte. A distance
// whose copy already ran through the byte before cannot beat that one's longest (unless it
// was cut at the longest copy the format holds), so only copies that begin here are compared.
class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> data, std::size_t longest, std::size_t nearest)
        : data_(data), longest_(longest), nearest_(nearest), prev_(data.size(), kNone) {
        head_.fill(kNone);
    }

    // The longest copy at `at` (0 when none of 3 bytes or more), after every earlier
    // position has been asked for in order.
    std::size_t find(std::size_t at, std::size_t& distance) {
        const std::size_t limit = std::min(longest_, data_.size() - at);
        std::size_t best = 0;
        std::size_t bestDistance = 0;
        if (carried_ > 1 && carriedDistance_ <= at) {
            best = extend(at, carriedDistance_, carried_ - 1, limit);
            bestDistance = carriedDistance_;
        }
        const bool bounded = at > 0 && carried_ < longest_;
        if (limit >= kMinCopy) {
            for (std::uint32_t from = head_[hash(at)]; from != kNone && at - from <= kWindow && best < limit;
                 from = prev_[from]) {
                const std::size_t d = at - from;
                if (d < nearest_ || d == bestDistance || data_[from + best] != data_[at + best] ||
                    (bounded && from > 0 && data_[from - 1] == data_[at - 1])) {
                    continue;
                }
                const std::size_t length = extend(at, d, 0, limit);
                if (length > best) {
                    best = length;
                    bestDistance = d;
                }
            }
        }
        insert(at);
        carried_ = best;
        carriedDistance_ = bestDistance;
        distance = bestDistance;
        return best >= kMinCopy ? best : 0;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    std::size_t hash(std::size_t at) const {
        const std::uint32_t key = std::uint32_t{data_[at]} << 16 | std::uint32_t{data_[at + 1]} << 8 | data_[at + 2];
        return (key * 2654435761U) >> 16;
    }
    std::size_t extend(std::size_t at, std::size_t distance, std::size_t length, std::size_t limit) const {
        while (length < limit && data_[at + length] == data_[at + length - distance]) {
            ++length;
        }
        return length;
    }
    void insert(std::size_t at) {
        if (data_.size() - at >= kMinCopy) {
            const std::size_t h = hash(at);
            prev_[at] = head_[h];
            head_[h] = static_cast<std::uint32_t>(at);
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t longest_;
    std::size_t nearest_;
    std::array<std::uint32_t, 65536> head_;
    std::vector<std::uint32_t> prev_;
    std::size_t carried_ = 0;
    std::size_t carriedDistance_ = 0;
};

// The least of the costs from positions in a range, over a circular window of the last
// positions (2^17 of them, more than LZ11's longest copy, or fewer for a shorter input),
// each a cost and its position in one key.
class RangeMinimum {
public:
    explicit RangeMinimum(std::size_t positions) {
        while (size_ < positions && size_ < kMost) {
            size_ *= 2;
        }
        tree_.assign(2 * size_, kEmpty);
    }

    void set(std::size_t position, std::uint32_t cost) {
        std::size_t node = (position & (size_ - 1)) + size_;
        tree_[node] = std::uint64_t{cost} << 32 | static_cast<std::uint32_t>(position);
        for (node >>= 1; node != 0; node >>= 1) {
            tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
        }
    }
    // The key of the cheapest position in [first, last], both within the window.
    std::uint64_t least(std::size_t first, std::size_t last) const {
        const std::size_t a = first & (size_ - 1);
        const std::size_t b = last & (size_ - 1);
        if (a <= b) {
            return leastIn(a, b);
        }
        return std::min(leastIn(a, size_ - 1), leastIn(0, b));
    }

private:
    static constexpr std::size_t kMost = std::size_t{1} << 17;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::uint64_t leastIn(std::size_t a, std::size_t b) const {
        std::uint64_t best = kEmpty;
        for (std::size_t lo = a + size_, hi = b + size_ + 1; lo < hi; lo >>= 1, hi >>= 1) {
            if ((lo & 1) != 0) {
                best = std::min(best, tree_[lo++]);
            }
            if ((hi & 1) != 0) {
                best = std::min(best, tree_[--hi]);
            }
        }
        return best;
    }

    std::size_t size_ = 1;
    std::vector<std::uint64_t> tree_;
};

// A copy's length classes, the bits a copy of each takes with its flag bit.
struct CopyClass {
    std::size_t shortest;
    std::size_t longest;
    std::uint32_t bits;
};
constexpr std::array<CopyClass, 1> kLz77Classes{{{3, 18, 17}}};
constexpr std::array<CopyClass, 3> kLz11Classes{{{3, 16, 17}, {17, 272, 25}, {273, 65808, 33}}};

// The parse: at each position the length of its token, 1 for a literal. Costs in bits (a
// literal 9, a copy 8 per byte and 1 for its flag), so that the stream's bytes, the tokens'
// bytes and one flag byte per 8 tokens, are the least.
template <std::size_t Classes>
void parseLz(std::span<const std::uint8_t> data, const std::array<CopyClass, Classes>& classes, bool vramSafe,
             std::vector<std::uint32_t>& length, std::vector<std::uint16_t>& distance) {
    const std::size_t n = data.size();
    length.assign(n, 1);
    distance.assign(n, 0);
    {
        MatchFinder finder(data, classes.back().longest, vramSafe ? 2 : 1);
        for (std::size_t at = 0; at < n; ++at) {
            std::size_t d = 0;
            length[at] = static_cast<std::uint32_t>(finder.find(at, d));
            distance[at] = static_cast<std::uint16_t>(d);
        }
    }
    std::vector<std::uint32_t> cost(n + 1, 0);
    RangeMinimum ranges(n + 1);
    ranges.set(n, 0);
    for (std::size_t at = n; at-- > 0;) {
        const std::size_t longest = length[at];
        std::uint64_t best = std::uint64_t{cost[at + 1] + 9} << 32 | (at + 1);
        for (const CopyClass& copy : classes) {
            if (longest < copy.shortest) {
                break;
            }
            const std::size_t last = std::min<std::size_t>(copy.longest, longest);
            const std::uint64_t key = ranges.least(at + copy.shortest, at + last);
            const std::uint64_t total = key + (std::uint64_t{copy.bits} << 32);
            best = std::min(best, total);
        }
        cost[at] = static_cast<std::uint32_t>(best >> 32);
        length[at] = static_cast<std::uint32_t>((best & 0xFFFFFFFFU) - at);
        ranges.set(at, cost[at]);
    }
}

void writeLz(std::span<const std::uint8_t> data, Compression compression, bool vramSafe,
             std::vector<std::uint8_t>& stream) {
    std::vector<std::uint32_t> length;
    std::vector<std::uint16_t> distance;
    if (compression == Compression::Lz77) {
        parseLz(data, kLz77Classes, vramSafe, length, distance);
    } else {
        parseLz(data, kLz11Classes, vramSafe, length, distance);
    }
    std::size_t flagAt = 0;
    unsigned bit = 0;
    for (std::size_t at = 0; at < data.size(); at += length[at]) {
        if (bit == 0) {
            flagAt = stream.size();
            stream.push_back(0);
            bit = 0x80;
        }
        const std::size_t count = length[at];
        if (count == 1) {
            stream.push_back(data[at]);
        } else {
            stream[flagAt] = static_cast<std::uint8_t>(stream[flagAt] | bit);
            const std::size_t d = std::size_t{distance[at]} - 1;
            const auto low = static_cast<std::uint8_t>(d);
            if (compression == Compression::Lz77) {
                stream.push_back(static_cast<std::uint8_t>((count - 3) << 4 | d >> 8));
            } else if (count <= 16) {
                stream.push_back(static_cast<std::uint8_t>((count - 1) << 4 | d >> 8));
            } else if (count <= 272) {
                const std::size_t c = count - 0x11;
                stream.push_back(static_cast<std::uint8_t>(c >> 4));
                stream.push_back(static_cast<std::uint8_t>((c & 0xF) << 4 | d >> 8));
            } else {
                const std::size_t c = count - 0x111;
                stream.push_back(static_cast<std::uint8_t>(0x10 | c >> 12));
                stream.push_back(static_cast<std::uint8_t>(c >> 4));
                stream.push_back(static_cast<std::uint8_t>((c & 0xF) << 4 | d >> 8));
            }
            stream.push_back(low);
        }
        bit >>= 1;
    }
}

// Run-length: a run of 3 to 130 equal bytes takes 2 bytes, 1 to 128 bytes as they are take
// one more than their count. The parse found, verbatim tokens next to each other are written
// as runs of 128 first, as the format's own encoder writes them (same size).
void writeRle(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& stream) {
    constexpr std::size_t kRun = 130;
    constexpr std::size_t kVerbatim = 128;
    const std::size_t n = data.size();
    std::vector<std::uint32_t> cost(n + 1, 0);
    std::vector<std::int16_t> choice(n, 0);  // > 0 a run of that length, < 0 verbatim bytes
    std::size_t same = 0;                    // equal bytes from `at` on
    for (std::size_t at = n; at-- > 0;) {
        same = at + 1 < n && data[at + 1] == data[at] ? same + 1 : 1;
        std::uint32_t best = cost[at + 1] + 2;
        std::int16_t made = -1;
        for (std::size_t count = 2; count <= kVerbatim && at + count <= n; ++count) {
            if (cost[at + count] + 1 + count < best) {
                best = static_cast<std::uint32_t>(cost[at + count] + 1 + count);
                made = static_cast<std::int16_t>(-static_cast<int>(count));
            }
        }
        for (std::size_t count = kMinCopy; count <= std::min(same, kRun); ++count) {
            if (cost[at + count] + 2 < best) {
                best = cost[at + count] + 2;
                made = static_cast<std::int16_t>(count);
            }
        }
        cost[at] = best;
        choice[at] = made;
    }
    std::size_t at = 0;
    while (at < n) {
        if (choice[at] > 0) {
            stream.push_back(static_cast<std::uint8_t>(0x80 | (choice[at] - 3)));
            stream.push_back(data[at]);
            at += static_cast<std::size_t>(choice[at]);
            continue;
        }
        std::size_t end = at;
        while (end < n && choice[end] < 0) {
            end += static_cast<std::size_t>(-choice[end]);
        }
        for (; at < end;) {
            const std::size_t count = std::min(kVerbatim, end - at);
            stream.push_back(static_cast<std::uint8_t>(count - 1));
            stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        }
    }
}

// Huffman: the optimal code for the symbols' counts (a tree needs two leaves, so a lone
// symbol gets a partner that never occurs), then the tree's table. A node's children take
// the pair of entries within 64 pairs after its own: the layout fills pairs in order,
// taking the waiting node whose reach ends soonest once it is near, else the newest (which
// keeps the waiting list short), so that both wide and deep trees fit.
struct HuffNode {
    std::uint32_t count;
    std::int16_t child[2];  // < 0: the symbol ~child; else a node
};

constexpr std::size_t kReach = 64;

bool layoutTree(const std::vector<HuffNode>& nodes, std::size_t root, std::vector<std::uint8_t>& table,
                std::array<std::uint64_t, 256>& code, std::array<std::uint8_t, 256>& length) {
    struct Waiting {
        std::size_t node;
        std::size_t entry;  // the table entry that holds it
        std::uint64_t code;
        std::uint8_t depth;
    };
    std::vector<Waiting> waiting{{root, 1, 0, 0}};
    table.assign(2, 0);
    while (!waiting.empty()) {
        const std::size_t pair = table.size() / 2;
        // The waiting list is in order of reach. The newest may go first only if every
        // other can still be placed by its reach one pair later.
        if (waiting.front().entry / 2 + kReach < pair) {
            return false;
        }
        std::size_t pick = waiting.size() - 1;
        for (std::size_t i = 0; i + 1 < waiting.size(); ++i) {
            if (waiting[i].entry / 2 + kReach < pair + i + 1) {
                pick = 0;
                break;
            }
        }
        const Waiting from = waiting[pick];
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(pick));
        auto value = static_cast<std::uint8_t>(pair - from.entry / 2 - 1);
        table.resize(table.size() + 2);
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const std::int16_t child = nodes[from.node].child[bit];
            const std::uint64_t childCode = from.code << 1 | bit;
            const auto depth = static_cast<std::uint8_t>(from.depth + 1);
            if (child < 0) {
                value = static_cast<std::uint8_t>(value | (0x80U >> bit));
                const auto symbol = static_cast<std::size_t>(static_cast<std::uint16_t>(~child));
                table[2 * pair + bit] = static_cast<std::uint8_t>(symbol);
                code[symbol] = childCode;
                length[symbol] = depth;
            } else {
                waiting.push_back({static_cast<std::size_t>(child), 2 * pair + bit, childCode, depth});
            }
        }
        table[from.entry] = value;
    }
    while (table.size() % 4 != 0) {
        table.push_back(0);
    }
    table[0] = static_cast<std::uint8_t>(table.size() / 2 - 1);
    return true;
}

template <typename Each>
void forSymbols(std::span<const std::uint8_t> data, unsigned bits, Each each) {
    for (const std::uint8_t byte : data) {
        if (bits == 8) {
            each(byte);
        } else {
            each(byte & 0xFU);
            each(byte >> 4U);
        }
    }
}

bool writeHuffman(std::span<const std::uint8_t> data, unsigned bits, std::vector<std::uint8_t>& stream) {
    std::array<std::uint32_t, 256> counts{};
    forSymbols(data, bits, [&](unsigned symbol) { ++counts[symbol]; });
    // Leaves and nodes by (count, order made), so that ties break the same way every time.
    std::vector<HuffNode> nodes;
    std::vector<std::pair<std::uint64_t, std::int16_t>> queue;  // (count << 16 | order, item)
    std::size_t order = 0;
    for (std::size_t symbol = 0; symbol < (std::size_t{1} << bits); ++symbol) {
        if (counts[symbol] != 0) {
            queue.emplace_back(std::uint64_t{counts[symbol]} << 16 | order++, static_cast<std::int16_t>(~symbol));
        }
    }
    if (queue.size() == 1) {
        const std::size_t partner =
            (static_cast<std::size_t>(static_cast<std::uint16_t>(~queue[0].second)) + 1) % (std::size_t{1} << bits);
        queue.emplace_back(order++, static_cast<std::int16_t>(~partner));
    }
    const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
    std::make_heap(queue.begin(), queue.end(), later);
    while (queue.size() > 1) {
        std::pop_heap(queue.begin(), queue.end(), later);
        const auto a = queue.back();
        queue.pop_back();
        std::pop_heap(queue.begin(), queue.end(), later);
        const auto b = queue.back();
        queue.pop_back();
        nodes.push_back({static_cast<std::uint32_t>((a.first >> 16) + (b.first >> 16)), {a.second, b.second}});
        queue.emplace_back(((a.first >> 16) + (b.first >> 16)) << 16 | order++,
                           static_cast<std::int16_t>(nodes.size() - 1));
        std::push_heap(queue.begin(), queue.end(), later);
    }
    std::vector<std::uint8_t> table;
    std::array<std::uint64_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
    if (!layoutTree(nodes, static_cast<std::size_t>(queue[0].second), table, code, length)) {
        return false;
    }
    stream.insert(stream.end(), table.begin(), table.end());
    std::uint32_t word = 0;
    unsigned used = 0;
    const auto flush = [&]() {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            stream.push_back(static_cast<std::uint8_t>(word >> shift));
        }
        word = 0;
        used = 0;
    };
    forSymbols(data, bits, [&](unsigned symbol) {
        for (unsigned bit = length[symbol]; bit-- > 0;) {
            word |= static_cast<std::uint32_t>((code[symbol] >> bit) & 1U) << (31 - used);
            if (++used == 32) {
                flush();
            }
        }
    });
    if (used != 0) {
        flush();
    }
    return true;
}

}  // namespace

bool compress(Compression compression, std::span<const std::uint8_t> data, std::vector<std::uint8_t>& stream,
              bool vramSafe) {
    stream.clear();
    if (data.empty() || data.size() > kMaxStatedSize || compression == Compression::None) {
        return false;
    }
    putHeader(stream, typeOf(compression), data.size());
    bool made = true;
    switch (compression) {
        case Compression::Lz77:
        case Compression::Lz11: writeLz(data, compression, vramSafe, stream); break;
        case Compression::Rle: writeRle(data, stream); break;
        case Compression::Huff4: made = writeHuffman(data, 4, stream); break;
        case Compression::Huff8: made = writeHuffman(data, 8, stream); break;
        case Compression::None: break;
    }
    if (!made) {
        stream.clear();
    }
    return made;
}

bool vramSafeStream(Compression compression, std::span<const std::uint8_t> stream) {
    if ((compression != Compression::Lz77 && compression != Compression::Lz11) ||
        decompress(compression, stream, {}).status != StreamStatus::Ok) {
        return false;
    }
    const std::size_t size = readStreamHeader(compression, stream).statedSize;
    std::size_t at = kStreamHeaderBytes;
    std::size_t made = 0;
    while (made < size) {
        const unsigned flags = stream[at++];
        for (unsigned bit = 0x80; bit != 0 && made < size; bit >>= 1) {
            if ((flags & bit) == 0) {
                ++at;
                ++made;
                continue;
            }
            const unsigned indicator = stream[at] >> 4U;
            std::size_t bytes = 2;
            std::size_t count = indicator + 3U;
            if (compression == Compression::Lz11) {
                bytes = indicator == 0 ? 3 : indicator == 1 ? 4 : 2;
                count =
                    indicator == 0 ? ((stream[at] & 0xFU) << 4 | stream[at + 1] >> 4U) + 0x11U
                    : indicator == 1
                        ? ((stream[at] & 0xFU) << 12 | std::size_t{stream[at + 1]} << 4 | stream[at + 2] >> 4U) + 0x111U
                        : indicator + 1U;
            }
            if (((stream[at + bytes - 2] & 0xFU) << 8 | stream[at + bytes - 1]) == 0) {
                return false;
            }
            at += bytes;
            made += count;
        }
    }
    return true;
}

}  // namespace tilvex
