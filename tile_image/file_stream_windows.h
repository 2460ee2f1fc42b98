// A COM stream over an open C file, so that the Windows Imaging Component decodes a picture
// straight from its file, a block at a time, instead of from a copy of it in memory.
#pragma once

#include <objidl.h>

#include <cstdint>
#include <cstdio>

namespace tile_image {

// Reads `file` from its start, and no further than its first `size` bytes: the bytes that
// were looked at before the stream was made, and no byte added to the file since. Writing,
// sizing, copying and locking are not offered. The stream does not close the file, which
// must stay open until the last reference is released.
class FileStream final : public IStream {
public:
    // A stream with one reference, or null when it cannot be made or the file cannot be
    // positioned at its start.
    static FileStream* forReading(std::FILE* file, std::uint64_t size);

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
    FileStream(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
    ~FileStream() = default;

    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;  // where the file stands, as the stream's user placed it
    LONG references_ = 1;
};

}  // namespace tile_image
