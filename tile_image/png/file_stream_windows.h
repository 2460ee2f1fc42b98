// A COM stream over an open C file, so that the Windows Imaging Component decodes a picture
// straight from its file, and encodes one straight into it, a block at a time, instead of
// through a copy of the whole file in memory.
#pragma once

#include <objidl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tile_image {

class FileStream final : public IStream {
public:
    // Writes the complete head of a written stream to `file`, with whatever goes after it;
    // false when it cannot.
    using HeadWriter = bool (*)(std::FILE* file, const std::uint8_t* head, std::size_t size, void* context);
    static constexpr std::size_t kMaxHeadBytes = 64;

    // A stream with one reference that reads `file` from its start, and no further than its
    // first `size` bytes: the bytes that were looked at before the stream was made, and no
    // byte added to the file since; null when it cannot be made.
    static FileStream* forReading(std::FILE* file, std::uint64_t size);
    // A stream with one reference that writes into `file` from where it stands. The first
    // `headSize` bytes (at most kMaxHeadBytes) are held back until all are written, then
    // handed to `writeHead`, which may put more bytes after them; the rest of the stream
    // follows those. Null when it cannot be made.
    static FileStream* forWriting(std::FILE* file, std::size_t headSize, HeadWriter writeHead, void* context);

    // For a written stream: whether every byte written so far reached the file, the head
    // included. A write that fails is not told to the writer, which goes on to its end; it
    // is told here, once.
    bool written() const { return !failed_ && headDone_; }
    // The bytes written, as the writer counts them (without those that writeHead added).
    std::uint64_t size() const { return size_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void* bytes, ULONG count, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) override;

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

private:
    FileStream(std::FILE* file, bool writing, std::uint64_t size) : file_(file), size_(size), writing_(writing) {}
    ~FileStream() = default;

    bool place(std::int64_t offset);
    void writeThrough(const std::uint8_t* bytes, std::size_t count);

    std::FILE* file_;
    std::uint64_t size_;          // read: the bytes that may be read; written: the end written so far
    std::uint64_t position_ = 0;  // the stream's, as its user placed it
    std::int64_t fileAt_ = -1;    // where the file stands, -1 when not known
    // A written stream, once its head is in the file: a byte's offset in the file, less its
    // position in the stream (the bytes that writeHead added).
    std::int64_t shift_ = 0;
    HeadWriter writeHead_ = nullptr;
    void* context_ = nullptr;
    std::size_t headSize_ = 0;
    std::size_t headFilled_ = 0;
    std::uint8_t head_[kMaxHeadBytes] = {};
    bool headDone_ = false;
    bool failed_ = false;
    bool writing_;
    LONG references_ = 1;
};

}  // namespace tile_image
