// An open file of the converter, owned: it is closed when its owner goes, on every path.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The input file as the converter's byte source.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const FileHandle& file) : file_(file) {}
    std::ptrdiff_t read(std::uint8_t* bytes, std::size_t capacity) override;

private:
    const FileHandle& file_;
};

// The output file as the converter's byte sink.
class FileSink final : public ByteSink {
public:
    explicit FileSink(const FileHandle& file) : file_(file) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;

private:
    const FileHandle& file_;
};

}  // namespace tilvex
