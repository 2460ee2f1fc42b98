/*
 * Serves a C file to COM as a read-only stream with a fixed length. Reads and seeks move the file
 * and `position_` together, and `size_` bounds both reading and the reported size, whatever the
 * file's present length. The object counts its references and deletes itself at the last release,
 * leaving the file open. Operations that would change, lock or duplicate the stream answer with an
 * error.
 */
#include "file_stream_windows.h"

#include <new>

namespace tile_image {

FileStream* FileStream::forReading(std::FILE* file, std::uint64_t size) {
    // The stream's position begins at 0, so the file must stand there too, wherever earlier
    // reading left it.
    if (_fseeki64(file, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    return new (std::nothrow) FileStream(file, size);
}

HRESULT STDMETHODCALLTYPE FileStream::QueryInterface(REFIID wanted, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ISequentialStream) ||
        IsEqualIID(wanted, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE FileStream::Release() {
    // The count is kept in a local because the member is gone once the object is deleted.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

// As a stream in memory does, a read that meets the end gives what there is, with success;
// a file that gives fewer bytes than it had when it was looked at fails.
HRESULT STDMETHODCALLTYPE FileStream::Read(void* bytes, ULONG count, ULONG* read) {
    if (read != nullptr) {
        *read = 0;
    }
    if (bytes == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    // A seek may go past the end, where the plain subtraction would wrap to a huge number; there,
    // nothing is left. With size 100 and position 90, a request for 32 gives 10 bytes and S_OK.
    const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
    const auto wanted = static_cast<std::size_t>(count < left ? count : left);
    const std::size_t got = wanted == 0 ? 0 : std::fread(bytes, 1, wanted, file_);
    // Advanced by what was really read, even when the read then fails, to stay in step with the
    // file.
    position_ += got;
    if (read != nullptr) {
        *read = static_cast<ULONG>(got);
    }
    return got == wanted ? S_OK : STG_E_READFAULT;
}

HRESULT STDMETHODCALLTYPE FileStream::Write(const void*, ULONG, ULONG* written) {
    if (written != nullptr) {
        *written = 0;
    }
    // The count of bytes written is set to 0 first, so a caller that looks at it despite the error
    // finds a true value.
    return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE FileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    std::int64_t base = 0;
    switch (origin) {
        case STREAM_SEEK_SET: break;
        case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
        // The end is that of the bounded size: a move of -10 with size 100 goes to 90, even if the
        // file has grown.
        case STREAM_SEEK_END: base = static_cast<std::int64_t>(size_); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    // A place before the start is refused before the file is touched, so the old position stays
    // valid.
    if (target < 0) {
        return STG_E_INVALIDFUNCTION;
    }
    if (_fseeki64(file_, target, SEEK_SET) != 0) {
        return STG_E_SEEKERROR;
    }
    // Recorded only after the file has moved; a failed seek leaves the stream's own position as it
    // was.
    position_ = static_cast<std::uint64_t>(target);
    if (position != nullptr) {
        position->QuadPart = position_;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileStream::SetSize(ULARGE_INTEGER) { return STG_E_INVALIDFUNCTION; }

HRESULT STDMETHODCALLTYPE FileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
    if (read != nullptr) {
        read->QuadPart = 0;
    }
    if (written != nullptr) {
        written->QuadPart = 0;
    }
    return E_NOTIMPL;
}

// Nothing is held back: there is nothing to commit, and nothing to revert to.
HRESULT STDMETHODCALLTYPE FileStream::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE FileStream::Revert() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE FileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE FileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE FileStream::Stat(STATSTG* status, DWORD) {
    if (status == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    *status = STATSTG{};
    // The cleared structure leaves the name pointer null, so the caller has no string to free.
    status->type = STGTY_STREAM;  // with no name, whatever the flags ask
    status->cbSize.QuadPart = size_;
    status->grfMode = STGM_READ;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileStream::Clone(IStream** copy) {
    if (copy != nullptr) {
        *copy = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace tile_image
