// The converter's texts, written verbatim to standard output with no line feed added.
#pragma once

namespace tilvex::message {

inline constexpr char kUsage[] = "usage:\ntilvex [inmode outmode infile outfile [offset]]";
inline constexpr char kInvalidInputBpp[] = "Invalid input BPP value";
inline constexpr char kInvalidInputLayout[] = "Invalid input BPP format value";
inline constexpr char kInvalidOutputBpp[] = "Invalid output BPP value";
inline constexpr char kInvalidOutputLayout[] = "Invalid output BPP format value";
inline constexpr char kInvalidBpp[] = "Invalid BPP value";
inline constexpr char kInvalidLayout[] = "Invalid BPP format value";
inline constexpr char kCouldNotOpen[] = "Couldn't open file";
inline constexpr char kSameFile[] = "Input and output are the same file";
inline constexpr char kInvalidColorOffset[] = "Invalid color offset";
inline constexpr char kCouldNotRead[] = "Couldn't read file";
inline constexpr char kCouldNotWrite[] = "Couldn't write file";

}  // namespace tilvex::message
