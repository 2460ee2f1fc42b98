// The file operations of tilvex-image that differ between platforms. Names are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tile_image {

// fopen with a UTF-8 name.
std::FILE* openFile(const char* name, const char* mode);

// Whether two names are one file by identity (device and inode, or volume and file index),
// links followed; false where either does not exist.
bool isSameFile(const char* first, const char* second);

// Whether a name is that of something other than a regular file (a folder, a FIFO, a
// device), which is known before opening it: opening a FIFO waits for its writer.
bool isOtherThanRegularFile(const char* name);

// Whether an open file is a regular file, and its size.
bool isRegularFile(std::FILE* file, std::uint64_t& size);

// Moves the position of a file `distance` bytes on by seeking; false where it cannot seek.
bool seekForward(std::FILE* file, std::uint64_t distance);

// Moves `bytes` on from the position of a file opened for reading: by seeking where the
// file can seek, else by reading. False on a read error; a position past the end is no
// error (the next read finds the end).
bool skipBytes(std::FILE* file, std::uint64_t bytes);

// Prepares standard output for the terminal drawing: bytes written as they are (a line
// feed stays a line feed), and on a console, escape sequences and UTF-8 understood.
void prepareTerminalOutput(std::FILE* out);

}  // namespace tile_image
