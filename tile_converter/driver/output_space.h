// The output's space reserved before the conversion writes it, where its final size is
// known: a plain-file input gives as many output tiles as it holds input tiles, rounded up.
// Reserving lets the file system allocate the whole output at once rather than write by
// write; the file's size stays that of the bytes written, so a run that fails or is stopped
// leaves nothing that looks longer than what it wrote. What was reserved past the written
// end is given back when the run ends, or when INT, TERM, HUP or PIPE stops it (the file is
// cut to its size, then the signal takes its default action). A SIGKILL cannot be caught:
// after one the reserved blocks stay with the file until it is next cut or rewritten.
#pragma once

#include <cstddef>

#include "file_handle.h"

namespace tilvex {

class OutputSpace {
public:
    OutputSpace() = default;
    OutputSpace(const OutputSpace&) = delete;
    OutputSpace& operator=(const OutputSpace&) = delete;
    ~OutputSpace() { release(); }

    // Reserves the output's final size when the input and output are plain files; where the
    // file system cannot, or has no room, nothing is reserved and the run goes on as before.
    void reserve(const FileHandle& input, const FileHandle& output, std::size_t inputTileBytes,
                 std::size_t outputTileBytes);

    // Gives back what is reserved past the output's written end; nothing when nothing was
    // reserved. Call it after the last write and before the output is closed.
    void release();

    bool reserved() const { return output_ >= 0; }

private:
    int output_ = -1;
};

// The output as the converter's sink, written so that a stopping signal's cut of the file
// never meets a write in progress on another thread: the cut waits for the write to end,
// and no write starts after it.
class GuardedSink final : public ByteSink {
public:
    explicit GuardedSink(ByteSink& sink) : sink_(sink) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;

private:
    ByteSink& sink_;
};

}  // namespace tilvex
