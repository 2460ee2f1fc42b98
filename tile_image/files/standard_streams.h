// The standard streams as a command's files: a command line's `-` names standard input where
// the picture is read, or standard output for one output. The names below are what messages
// call them; they are told apart from files of the same names by their address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tile_image {

extern const char kStandardInput[];   // "standard input"
extern const char kStandardOutput[];  // "standard output"

inline bool isStandardInput(const char* name) { return name == kStandardInput; }
inline bool isStandardOutput(const char* name) { return name == kStandardOutput; }
inline bool isStandardStream(const char* name) { return isStandardInput(name) || isStandardOutput(name); }

// Standard input copied whole, as binary, into a temporary file that goes when it is closed,
// and that file at its start: a picture is read twice (its texts, then its pixels), which a
// pipe cannot be. Null, with errno set, where the file cannot be made or written, or standard
// input cannot be read (`readFailed` then true).
std::FILE* spoolStandardInput(bool& readFailed);

// Standard output, set to write bytes as they are (binary on Windows).
std::FILE* binaryStandardOutput();

// Writes `size` bytes to standard output and flushes it; false, with errno set, where that
// fails. A closed pipe is a failure with EPIPE here, not a stopping signal.
bool writeStandardOutput(const std::uint8_t* bytes, std::size_t size);

// Copies `from`, from its start, to standard output (as writeStandardOutput does); false, with
// errno set, where it cannot be read or written.
bool copyToStandardOutput(std::FILE* from);

// The platform's part of spoolStandardInput (standard_streams_*.cpp): standard input set to
// binary, and an empty temporary file open for reading and writing, removed when closed.
void makeStandardInputBinary();
std::FILE* openSpoolFile();

}  // namespace tile_image
