// The attribute last set on a terminal, recorded between runs, since a terminal cannot be
// asked for its colours. One record per terminal, named after the terminal device and the
// session that owns it, in a directory that only the user can write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace huesay {

// A record's contents: four upper-case hexadecimal digits and a line feed.
inline constexpr std::size_t kRecordLength = 5;

void formatRecord(std::uint16_t attribute, char (&record)[kRecordLength]);

// The attribute of a record's contents; none unless they are exactly a well-formed record.
std::optional<std::uint16_t> parseRecord(const char* bytes, std::size_t length);

// The record of the terminal on standard output; none when it is missing, unreadable,
// malformed, not a plain file of the user's, or when standard output is no terminal.
std::optional<std::uint16_t> readTerminalRecord();

// Replaces the record of the terminal on standard output atomically. Failures are silent.
void writeTerminalRecord(std::uint16_t attribute);

}  // namespace huesay
