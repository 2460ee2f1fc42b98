// How a terminal shows a console attribute: the SGR escape sequence that puts it in force.
#pragma once

#include <cstddef>
#include <cstdint>

namespace huesay {

// Room for the longest sequence, "\x1b[0;97;107;7;4m", and its terminating zero.
inline constexpr std::size_t kSgrSequenceCapacity = 24;

// Writes the zero-terminated sequence for the attribute into `sequence` and gives its
// length. The default attribute 0x07 stands for the terminal's own colours and resets
// them (SGR 0); any other attribute resets and then sets foreground (30-37, bright
// 90-97), background (40-47, bright 100-107), reverse video (bit 14) and underscore
// (bit 15). The other high bits show nothing.
std::size_t makeSgrSequence(std::uint16_t attribute, char (&sequence)[kSgrSequenceCapacity]);

}  // namespace huesay
