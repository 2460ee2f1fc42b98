// An open file of the converter, owned: it is closed when its owner goes, on every path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#ifdef _WIN32
#include <mutex>
#endif

#include "tilvex/tiles.h"

namespace tilvex {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

    // Closes the file; false when that failed, which for an output can mean that data the
    // system held back could not be written.
    bool close();

private:
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

    int descriptor_ = -1;
};

// Raised by the output when a write fails, and heeded by the input: a read that waits for
// bytes (a pipe or a terminal that has stopped sending) is given up at once, since nothing it
// brought could be written any more. Without it, the conversion would end only when the
// input moved again, or never. Once raised it stays raised.
class WriteFailure {
public:
    WriteFailure();
    WriteFailure(const WriteFailure&) = delete;
    WriteFailure& operator=(const WriteFailure&) = delete;
    ~WriteFailure();

    void raise();
    bool raised() const { return raised_.load(); }

private:
    friend class FileSource;

    std::atomic<bool> raised_{false};
#ifdef _WIN32
    // The thread that is reading, whose read raise() cancels; null outside a read.
    std::mutex lock_;
    void* readingThread_ = nullptr;
#else
    // A pipe whose read end becomes readable when raised, watched beside the input.
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
#endif
};

// The input file as the converter's byte source. A read ends as failed once the output
// has failed.
class FileSource final : public ByteSource {
public:
    FileSource(const FileHandle& file, WriteFailure& writeFailure) : file_(file), writeFailure_(writeFailure) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override;

private:
    const FileHandle& file_;
    WriteFailure& writeFailure_;
};

// The output file as the converter's byte sink; a failed write raises `writeFailure`.
class FileSink final : public ByteSink {
public:
    FileSink(const FileHandle& file, WriteFailure& writeFailure) : file_(file), writeFailure_(writeFailure) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;

private:
    bool writeAll(const std::uint8_t* bytes, std::size_t count);

    const FileHandle& file_;
    WriteFailure& writeFailure_;
};

}  // namespace tilvex
