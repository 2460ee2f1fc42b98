// A slow, bit-by-bit model of the tile formats, written from the format descriptions alone
// and shared with no product code: each bit of a tile is located by its own formula, format
// by format, and a description's planes by its groups. Tests and fuzzers hold the real
// codecs against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

// Where bit `bit` of pixel (x, y) lives: tile byte and bit within the byte (7 = most
// significant).
struct BitPlace {
    std::size_t byte;
    int bitInByte;
};

// A format: its canonical name, and for a description the byte of row 0 and the step from
// row to row of each plane.
struct Model {
    std::string name;
    int bpp = 0;
    std::array<int, 8> planeStart{};
    std::array<int, 8> planeStep{};
};

struct NamedFormat {
    const char* name;
    int bpp;
    const char* aliases[3];
};

inline constexpr NamedFormat kNamedFormats[] = {
    {"2p", 2, {"gb", "ws", "snes2"}},
    {"2l", 2, {}},
    {"3p", 3, {"snes3"}},
    {"3l", 3, {}},
    {"4p", 4, {"snes4", "pce"}},
    {"4l", 4, {"md"}},
    {"8p", 8, {"snes8"}},
    {"8l", 8, {"mode7", "gba8"}},
    {"1bpp", 1, {}},
    {"nes", 2, {"fc"}},
    {"sms", 4, {"gg", "wsc"}},
    {"gba", 4, {"nds"}},
    {"vb", 2, {}},
    {"ngp", 2, {}},
};

inline BitPlace planarPlace(int bpp, int x, int y, int bit) {
    std::size_t byte = 0;
    if (bit < 2) {
        byte = static_cast<std::size_t>(2 * y + bit);
    } else if (bpp == 3) {
        byte = static_cast<std::size_t>(16 + y);
    } else {
        byte = static_cast<std::size_t>(16 * (bit / 2) + 2 * y + bit % 2);
    }
    return {byte, 7 - x};
}

inline BitPlace linearPlace(int bpp, int x, int y, int bit) {
    // Row y is a string of 8 * bpp bits, most significant first; pixel x takes positions
    // x * bpp to x * bpp + bpp - 1, its most significant bit first.
    const int positionInRow = x * bpp + (bpp - 1 - bit);
    return {static_cast<std::size_t>(y * bpp + positionInRow / 8), 7 - positionInRow % 8};
}

inline BitPlace place(const Model& model, int x, int y, int bit) {
    const std::string& n = model.name;
    const auto at = [](int byte, int bitInByte) { return BitPlace{static_cast<std::size_t>(byte), bitInByte}; };
    if (n.size() == 2 && n[1] == 'p') {
        return planarPlace(model.bpp, x, y, bit);
    }
    if (n.size() == 2 && n[1] == 'l') {
        return linearPlace(model.bpp, x, y, bit);
    }
    if (n == "1bpp") {  // byte y is row y
        return at(y, 7 - x);
    }
    if (n == "nes") {  // bytes 0-7 plane 0 of rows 0-7, bytes 8-15 plane 1
        return at(8 * bit + y, 7 - x);
    }
    if (n == "sms") {  // row y is bytes 4y to 4y + 3: planes 0, 1, 2, 3
        return at(4 * y + bit, 7 - x);
    }
    if (n == "gba") {  // byte k of the row: pixel 2k in bits 0-3, pixel 2k + 1 in bits 4-7
        return at(4 * y + x / 2, 4 * (x % 2) + bit);
    }
    if (n == "vb") {  // byte k of the row: pixel 4k + i in bits 2i + 1 and 2i
        return at(2 * y + x / 4, 2 * (x % 4) + bit);
    }
    if (n == "ngp") {  // byte 2y + 1 holds pixels 0-3, byte 2y pixels 4-7, leftmost in bits 7-6
        return at(2 * y + (x < 4 ? 1 : 0), 7 - 2 * (x % 4) - 1 + bit);
    }
    return at(model.planeStart[static_cast<std::size_t>(bit)] + model.planeStep[static_cast<std::size_t>(bit)] * y,
              7 - x);
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) {
            return false;
        }
    }
    return true;
}

// The same bytes for every pixel bit.
inline bool samePlaces(const Model& a, const Model& b) {
    if (a.bpp != b.bpp) {
        return false;
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int bit = 0; bit < a.bpp; ++bit) {
                const BitPlace p = place(a, x, y, bit);
                const BitPlace q = place(b, x, y, bit);
                if (p.byte != q.byte || p.bitInByte != q.bitInByte) {
                    return false;
                }
            }
        }
    }
    return true;
}

// planes:GROUPS, groups split by ';', each a comma list of plane numbers 0 to 7; group g of
// n planes follows the 8n bytes of every group before it, and its i-th plane's row y is
// byte (start of the group) + n * y + i. Every plane 0 to bpp - 1 once.
inline std::optional<Model> describedModel(std::string_view text) {
    constexpr std::string_view kPrefix = "planes:";
    if (text.size() < kPrefix.size() || !equalIgnoringCase(text.substr(0, kPrefix.size()), kPrefix)) {
        return std::nullopt;
    }
    std::string groups(text.substr(kPrefix.size()));
    Model model;
    model.name = "planes:";
    std::array<bool, 8> seen{};
    int groupStart = 0;
    std::size_t at = 0;
    while (true) {
        std::array<int, 8> members{};
        int size = 0;
        while (true) {
            std::size_t end = at;
            while (end < groups.size() && groups[end] >= '0' && groups[end] <= '9') {
                ++end;
            }
            if (end == at) {
                return std::nullopt;
            }
            int plane = 0;
            for (std::size_t i = at; i < end; ++i) {
                plane = 10 * plane + (groups[i] - '0');
                if (plane > 7) {
                    return std::nullopt;
                }
            }
            if (seen[static_cast<std::size_t>(plane)] || model.bpp == 8) {
                return std::nullopt;
            }
            seen[static_cast<std::size_t>(plane)] = true;
            members[static_cast<std::size_t>(size++)] = plane;
            ++model.bpp;
            model.name += std::to_string(plane);
            at = end;
            if (at < groups.size() && groups[at] == ',') {
                model.name += ',';
                ++at;
                continue;
            }
            break;
        }
        for (int i = 0; i < size; ++i) {
            model.planeStart[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])] = groupStart + i;
            model.planeStep[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])] = size;
        }
        groupStart += 8 * size;
        if (at == groups.size()) {
            break;
        }
        if (groups[at] != ';') {
            return std::nullopt;
        }
        model.name += ';';
        ++at;
    }
    for (int plane = 0; plane < model.bpp; ++plane) {
        if (!seen[static_cast<std::size_t>(plane)]) {
            return std::nullopt;
        }
    }
    return model;
}

// The format a text names: a name or alias in any case, or a description (which gives the
// named format with the same bytes, where there is one).
inline std::optional<Model> modelOf(std::string_view text) {
    for (const NamedFormat& format : kNamedFormats) {
        bool named = equalIgnoringCase(text, format.name);
        for (const char* alias : format.aliases) {
            named = named || (alias != nullptr && equalIgnoringCase(text, alias));
        }
        if (named) {
            return Model{format.name, format.bpp, {}, {}};
        }
    }
    std::optional<Model> described = describedModel(text);
    if (described) {
        for (const NamedFormat& format : kNamedFormats) {
            const Model named{format.name, format.bpp, {}, {}};
            if (samePlaces(named, *described)) {
                return named;
            }
        }
    }
    return described;
}

inline void decode(const Model& model, const std::uint8_t* bytes, std::uint8_t* pixels) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            unsigned value = 0;
            for (int bit = 0; bit < model.bpp; ++bit) {
                const BitPlace p = place(model, x, y, bit);
                value |= ((bytes[p.byte] >> p.bitInByte) & 1U) << bit;
            }
            pixels[8 * y + x] = static_cast<std::uint8_t>(value);
        }
    }
}

inline void encode(const Model& model, const std::uint8_t* pixels, std::uint8_t* bytes) {
    for (int i = 0; i < 8 * model.bpp; ++i) {
        bytes[i] = 0;
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int bit = 0; bit < model.bpp; ++bit) {
                const BitPlace p = place(model, x, y, bit);
                const unsigned value = (pixels[8 * y + x] >> bit) & 1U;
                bytes[p.byte] = static_cast<std::uint8_t>(bytes[p.byte] | (value << p.bitInByte));
            }
        }
    }
}

}  // namespace reference
