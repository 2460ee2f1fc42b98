// The converter's texts, written verbatim to standard output with no line feed added: its
// messages and the dialogue's prompts, each of which ends with one blank.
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

inline constexpr char kInputBppPrompt[] = "Enter input BPP (2, 3, 4, or 8): ";
inline constexpr char kInputLayoutPrompt[] = "Enter input BPP format (0 for planar, 1 for linear): ";
inline constexpr char kOutputBppPrompt[] = "Enter output BPP (2, 3, 4, or 8): ";
inline constexpr char kOutputLayoutPrompt[] = "Enter output BPP format (0 for planar, 1 for linear): ";
inline constexpr char kInputNamePrompt[] = "Enter input filename: ";
inline constexpr char kOutputNamePrompt[] = "Enter output filename: ";
inline constexpr char kColorOffsetPrompt[] = "Enter color offset in hex (if you don't know what this is, enter 0): ";

// The dialogue's prompts in the order it asks them.
inline constexpr const char* kPrompts[] = {kInputBppPrompt,  kInputLayoutPrompt, kOutputBppPrompt,  kOutputLayoutPrompt,
                                           kInputNamePrompt, kOutputNamePrompt,  kColorOffsetPrompt};

}  // namespace tilvex::message
