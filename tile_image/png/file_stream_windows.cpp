#include "png/file_stream_windows.h"

#include <cstring>
#include <new>

namespace tile_image {

FileStream* FileStream::forReading(std::FILE* file, std::uint64_t size) {
    return new (std::nothrow) FileStream(file, false, size);
}

FileStream* FileStream::forWriting(std::FILE* file, std::size_t headSize, HeadWriter writeHead, void* context) {
    if (headSize == 0 || headSize > kMaxHeadBytes) {
        return nullptr;
    }
    auto* stream = new (std::nothrow) FileStream(file, true, 0);
    if (stream != nullptr) {
        stream->writeHead_ = writeHead;
        stream->context_ = context;
        stream->headSize_ = headSize;
    }
    return stream;
}

HRESULT STDMETHODCALLTYPE FileStream::QueryInterface(REFIID wanted, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ISequentialStream) ||
        IsEqualIID(wanted, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE FileStream::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

bool FileStream::place(std::int64_t offset) {
    if (fileAt_ != offset) {
        if (_fseeki64(file_, offset, SEEK_SET) != 0) {
            fileAt_ = -1;
            return false;
        }
        fileAt_ = offset;
    }
    return true;
}

// As a stream in memory does, a read that meets the end gives what there is, with success;
// a file that gives fewer bytes than it had when it was looked at fails.
HRESULT STDMETHODCALLTYPE FileStream::Read(void* bytes, ULONG count, ULONG* read) {
    if (read != nullptr) {
        *read = 0;
    }
    if (writing_) {
        return STG_E_ACCESSDENIED;
    }
    if (bytes == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    const std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
    const auto wanted = static_cast<std::size_t>(count < left ? count : left);
    if (wanted == 0) {
        return S_OK;
    }
    if (!place(static_cast<std::int64_t>(position_))) {
        return STG_E_SEEKERROR;
    }
    const std::size_t got = std::fread(bytes, 1, wanted, file_);
    position_ += got;
    fileAt_ = got == wanted ? fileAt_ + static_cast<std::int64_t>(got) : -1;
    if (read != nullptr) {
        *read = static_cast<ULONG>(got);
    }
    return got == wanted ? S_OK : STG_E_READFAULT;
}

void FileStream::writeThrough(const std::uint8_t* bytes, std::size_t count) {
    if (!place(static_cast<std::int64_t>(position_) + shift_) || std::fwrite(bytes, 1, count, file_) != count) {
        failed_ = true;
        return;
    }
    fileAt_ += static_cast<std::int64_t>(count);
}

// The head is kept until its last byte comes, then written out with what writeHead puts
// after it; the bytes after the head go to the file as they come. A head written out of
// order, or rewritten once in the file, cannot be followed, and fails the stream.
HRESULT STDMETHODCALLTYPE FileStream::Write(const void* bytes, ULONG count, ULONG* written) {
    if (written != nullptr) {
        *written = writing_ ? count : 0;
    }
    if (!writing_) {
        return STG_E_ACCESSDENIED;
    }
    if (bytes == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    std::size_t left = count;
    const std::uint64_t end = position_ + count;
    if (!failed_ && left > 0 && position_ < headSize_) {
        if (headDone_ || position_ > headFilled_) {
            failed_ = true;
        } else {
            const auto at = static_cast<std::size_t>(position_);
            const std::size_t taken = left < headSize_ - at ? left : headSize_ - at;
            std::memcpy(head_ + at, from, taken);
            headFilled_ = at + taken > headFilled_ ? at + taken : headFilled_;
            from += taken;
            left -= taken;
            position_ += taken;
            if (headFilled_ == headSize_) {
                headDone_ = writeHead_(file_, head_, headSize_, context_);
                const std::int64_t after = headDone_ ? _ftelli64(file_) : -1;
                failed_ = after < 0;
                fileAt_ = after;
                shift_ = after - static_cast<std::int64_t>(headSize_);
            }
        }
    }
    if (!failed_ && left > 0) {
        if (headDone_) {
            writeThrough(from, left);
        } else {
            failed_ = true;  // past the head before all of it is written
        }
    }
    position_ = end;
    size_ = end > size_ ? end : size_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    std::int64_t base = 0;
    switch (origin) {
        case STREAM_SEEK_SET: break;
        case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
        case STREAM_SEEK_END: base = static_cast<std::int64_t>(size_); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    if (target < 0) {
        return STG_E_INVALIDFUNCTION;
    }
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

// Nothing is held back but the head, which no commit can complete: there is nothing to
// commit, and nothing to revert to. The file's owner flushes and closes it.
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
    status->type = STGTY_STREAM;  // with no name, whatever the flags ask
    status->cbSize.QuadPart = size_;
    status->grfMode = writing_ ? STGM_WRITE : STGM_READ;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileStream::Clone(IStream** copy) {
    if (copy != nullptr) {
        *copy = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace tile_image
