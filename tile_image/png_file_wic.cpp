// PNG through the Windows Imaging Component. Its encoder keeps indexed pixel formats with a
// palette set on the frame, but where it cannot write text metadata, so the "Tiles" chunk
// is put in by hand: the picture is encoded into memory and written out with a tEXt chunk
// after IHDR (its length, its type, the text and its CRC-32).
#include <initguid.h>
#include <wincodec.h>
#include <wincodecsdk.h>
#include <windows.h>

#include <cstring>

#include "png_file.h"

namespace tile_image {
namespace {

// The code is shown as eight hexadecimal digits, so E_FAIL reads "error 0x80004005". The text is
// cut if it does not fit.
void fail(PngError& error, const char* what, HRESULT result) {
    std::snprintf(error.text, sizeof error.text, "%s (error 0x%08lX)", what, static_cast<unsigned long>(result));
}

// The members hold interfaces as untyped pointers, so the caller names the interface, which must
// be the one the pointer was stored as. Null is skipped and the pointer cleared, so an object that
// was only partly set up can be released too.
template <class Interface>
void release(void*& object) {
    if (object != nullptr) {
        static_cast<Interface*>(object)->Release();
        object = nullptr;
    }
}

// Success includes the case where COM was already running on this thread, and each success needs
// its own CoUninitialize, so started is set for both. RPC_E_CHANGED_MODE means that the thread
// uses COM in another mode: it can be used as it is, but this call added nothing that must be
// undone.
bool startCom(bool& started) {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    started = SUCCEEDED(result);
    return started || result == RPC_E_CHANGED_MODE;
}

// The caller owns the reference that is returned. On null the error is already filled in.
IWICImagingFactory* makeFactory(PngError& error) {
    IWICImagingFactory* factory = nullptr;
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) {
        fail(error, "the Windows Imaging Component is not available", result);
        return nullptr;
    }
    return factory;
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. The value is inverted on entry
// and again on exit, so an earlier result can be passed as crc to carry on over more bytes.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// PNG stores its numbers with the most significant byte first: 384 becomes 00 00 01 80.
void putBigEndian(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// The bytes of one row in a packed pixel format of `depth` bits, the leftmost pixel in the
// most significant bits.
std::size_t packRow(const std::uint8_t* pixels, std::uint32_t width, int depth, std::uint8_t* packed) {
    // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, and (10 + 7) / 8 gives 2 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
    // The pixels are put in with OR, so bits left from the row before would mix with them.
    // Clearing also leaves the unused bits at the end of the row at 0.
    std::memset(packed, 0, stride);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
        // At depth 2, pixel 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. The depth
        // must divide 8, so that no pixel straddles two bytes, and an index must fit the depth, or
        // its upper bits would run into the pixel to its left.
        packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | (pixels[x] << (8 - depth - bit % 8)));
    }
    return stride;
}

// Undoes packRow for depths that divide 8. The same shift brings the pixel down to the low bits,
// and the mask removes its neighbours to the left.
void unpackRow(const std::uint8_t* packed, std::uint32_t width, int depth, std::uint8_t* pixels) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
        pixels[x] = static_cast<std::uint8_t>((packed[bit / 8] >> (8 - depth - bit % 8)) & ((1U << depth) - 1));
    }
}

// One scratch row shared by every writer and reader. Its contents last only until the next
// writeRow or readRow, so two of those calls must not run at the same time.
std::uint8_t packedRow[kMaxPictureWidth];

struct PixelFormat {
    const GUID* format;
    PngColors colors;
    int depth;
};

// PngReader::begin looks up the decoder's pixel format here. A format without a row is reported as
// PngColors::Other with 8 bits.
constexpr PixelFormat kPixelFormats[] = {
    {&GUID_WICPixelFormat1bppIndexed, PngColors::Indexed, 1}, {&GUID_WICPixelFormat2bppIndexed, PngColors::Indexed, 2},
    {&GUID_WICPixelFormat4bppIndexed, PngColors::Indexed, 4}, {&GUID_WICPixelFormat8bppIndexed, PngColors::Indexed, 8},
    {&GUID_WICPixelFormatBlackWhite, PngColors::Grey, 1},     {&GUID_WICPixelFormat2bppGray, PngColors::Grey, 2},
    {&GUID_WICPixelFormat4bppGray, PngColors::Grey, 4},       {&GUID_WICPixelFormat8bppGray, PngColors::Grey, 8},
    {&GUID_WICPixelFormat16bppGray, PngColors::Grey, 16},
};

// The header of an interlaced picture, from its IHDR chunk (length, type, then width,
// height, bit depth, colour type, compression, filter and interlace method).
void readInterlacedHeader(const unsigned char* chunk, PngHeader& header) {
    // The chunk starts at its length field, as the signature was read before: 4 bytes of length, 4
    // of type and 12 of other fields put the interlace method at byte 20. A picture that is not
    // interlaced has its remaining fields filled in later from the decoder.
    header.interlaced = chunk[20] != 0;
    if (!header.interlaced) {
        return;
    }
    // Each byte is widened to unsigned before its shift, since a byte of 128 or more shifted by 24
    // would not fit a signed int. The bytes 00 00 01 00 give 256.
    const auto word = [chunk](int at) {
        return static_cast<std::uint32_t>(chunk[at]) << 24 | static_cast<std::uint32_t>(chunk[at + 1]) << 16 |
               static_cast<std::uint32_t>(chunk[at + 2]) << 8 | chunk[at + 3];
    };
    header.width = word(8);
    header.height = word(12);
    header.bitDepth = chunk[16];
    header.colors = chunk[17] == 3 ? PngColors::Indexed : chunk[17] == 0 ? PngColors::Grey : PngColors::Other;
}

}  // namespace

// The interfaces must be released before CoUninitialize, which may unload the code behind them.
// COM is closed only if this object's own start succeeded.
PngWriter::~PngWriter() {
    release<IWICBitmapFrameEncode>(picture_);
    release<IWICBitmapEncoder>(coder_);
    release<IStream>(stream_);
    release<IWICImagingFactory>(library_);
    if (started_) {
        CoUninitialize();
    }
}

bool PngWriter::begin(std::FILE* file, std::uint32_t width, std::uint32_t height, int bitDepth, const Palette& palette,
                      std::size_t entries, std::uint64_t tileCount, PngError& error) {
    if (!allowedExportSize(width, height, error)) {
        return false;
    }
    file_ = file;
    width_ = width;
    bitDepth_ = bitDepth;
    tileCount_ = tileCount;
    // The result goes straight into the member, so the destructor balances it even if a later step
    // fails.
    if (!startCom(started_)) {
        std::snprintf(error.text, sizeof error.text, "COM could not be started");
        return false;
    }
    auto* factory = makeFactory(error);
    library_ = factory;
    if (factory == nullptr) {
        return false;
    }
    IStream* stream = nullptr;
    // TRUE makes the stream free its memory when it is released, so the handle that finish obtains
    // from it must not be freed separately.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream_ = stream;
    // From here on each step runs only if the ones before it succeeded, so the first failing code
    // reaches the check at the end. Interfaces go into the members as soon as they are made, which
    // leaves their release to the destructor.
    IWICBitmapEncoder* encoder = nullptr;
    if (SUCCEEDED(result)) {
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
        coder_ = encoder;
    }
    if (SUCCEEDED(result)) {
        result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    }
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    if (SUCCEEDED(result)) {
        result = encoder->CreateNewFrame(&frame, &options);
        picture_ = frame;
    }
    if (SUCCEEDED(result)) {
        // The frame has to be initialized before its size, format and palette are set, and all of
        // these come before the first row.
        result = frame->Initialize(options);
    }
    // The options came with a reference of their own, which is dropped here whether or not the
    // steps above succeeded.
    if (options != nullptr) {
        options->Release();
    }
    if (SUCCEEDED(result)) {
        result = frame->SetSize(width, height);
    }
    GUID format = bitDepth == 2   ? GUID_WICPixelFormat2bppIndexed
                  : bitDepth == 4 ? GUID_WICPixelFormat4bppIndexed
                                  : GUID_WICPixelFormat8bppIndexed;
    // SetPixelFormat may put the nearest format it supports in place of the one asked for. The
    // rows are packed for the wanted format, so a substitute would garble them and is treated as a
    // failure.
    const GUID wanted = format;
    if (SUCCEEDED(result)) {
        result = frame->SetPixelFormat(&format);
    }
    if (SUCCEEDED(result) && !IsEqualGUID(format, wanted)) {
        result = E_FAIL;
    }
    IWICPalette* colours = nullptr;
    if (SUCCEEDED(result)) {
        result = factory->CreatePalette(&colours);
    }
    if (SUCCEEDED(result)) {
        WICColor table[256];
        for (std::size_t i = 0; i < entries; ++i) {
            // WIC colours are alpha, red, green, blue from the top byte down, here fully opaque:
            // red 0x12, green 0x34, blue 0x56 give 0xFF123456. The table takes at most 256
            // entries.
            table[i] = 0xFF000000U | (static_cast<WICColor>(palette[i].red) << 16) |
                       (static_cast<WICColor>(palette[i].green) << 8) | palette[i].blue;
        }
        result = colours->InitializeCustom(table, static_cast<UINT>(entries));
    }
    if (SUCCEEDED(result)) {
        result = frame->SetPalette(colours);
    }
    if (colours != nullptr) {
        colours->Release();
    }
    if (FAILED(result)) {
        fail(error, "the indexed picture could not be started", result);
        return false;
    }
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* indices, PngError& error) {
    const std::size_t stride = packRow(indices, width_, bitDepth_, packedRow);
    // WritePixels carries on below the rows already written, so rows must come from top to bottom.
    // The stride is passed twice, as the distance between rows and as the size of the buffer,
    // which are equal for a single row.
    const HRESULT result = static_cast<IWICBitmapFrameEncode*>(picture_)->WritePixels(
        1, static_cast<UINT>(stride), static_cast<UINT>(stride), packedRow);
    if (FAILED(result)) {
        fail(error, "a row could not be written", result);
        return false;
    }
    return true;
}

bool PngWriter::finish(PngError& error) {
    // The frame must be committed before the encoder, and only after both does the stream hold the
    // complete picture.
    HRESULT result = static_cast<IWICBitmapFrameEncode*>(picture_)->Commit();
    if (SUCCEEDED(result)) {
        result = static_cast<IWICBitmapEncoder*>(coder_)->Commit();
    }
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(result)) {
        result = GetHGlobalFromStream(static_cast<IStream*>(stream_), &memory);
    }
    if (FAILED(result)) {
        fail(error, "the picture could not be finished", result);
        return false;
    }
    STATSTG status{};
    // The memory block can be larger than what was written to it, so the size is taken from the
    // stream. STATFLAG_NONAME means no name is returned that would have to be freed.
    static_cast<IStream*>(stream_)->Stat(&status, STATFLAG_NONAME);
    const auto size = static_cast<std::size_t>(status.cbSize.QuadPart);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
    constexpr std::size_t kAfterHeader = 8 + 25;  // the signature, then IHDR of 13 bytes
    // The order matters: the size is checked before byte 12 is read, where the type stands after
    // the 8-byte signature and the 4-byte length. The insertion point is right only if IHDR is the
    // first chunk.
    bool written = bytes != nullptr && size > kAfterHeader && std::memcmp(bytes + 12, "IHDR", 4) == 0;
    if (written) {
        char count[24];
        const int digits = std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(tileCount_));
        // 12 bytes for the length, type and CRC, 6 for "Tiles" with its zero byte, and as many as
        // count can hold.
        std::uint8_t chunk[12 + 6 + 24];
        // The length counts only the data, not the type or the CRC: for a count of 384 it is 6 + 3
        // = 9.
        putBigEndian(chunk, static_cast<std::uint32_t>(6 + digits));
        std::memcpy(chunk + 4, "tEXtTiles", 10);  // the type, the keyword and its zero byte
        std::memcpy(chunk + 14, count, static_cast<std::size_t>(digits));
        const std::size_t length = 14 + static_cast<std::size_t>(digits);
        // The CRC covers the type and the data but not the length field. With three digits, length
        // is 17, the CRC is taken over 13 bytes and stored at byte 17, and 21 bytes are written.
        putBigEndian(chunk + length, crc32(chunk + 4, length - 4));
        // The encoder's bytes are written unchanged on both sides of the new chunk. The first
        // short write stops the rest.
        written = std::fwrite(bytes, 1, kAfterHeader, file_) == kAfterHeader &&
                  std::fwrite(chunk, 1, length + 4, file_) == length + 4 &&
                  std::fwrite(bytes + kAfterHeader, 1, size - kAfterHeader, file_) == size - kAfterHeader;
    }
    if (bytes != nullptr) {
        GlobalUnlock(memory);
    }
    // This also covers memory that could not be locked and a picture that does not begin as
    // expected, in which case nothing was written.
    if (!written) {
        std::snprintf(error.text, sizeof error.text, "the picture could not be written");
    }
    return written;
}

// As in the writer, the interfaces go first and COM last.
PngReader::~PngReader() {
    release<IWICBitmapFrameDecode>(picture_);
    release<IWICBitmapDecoder>(coder_);
    release<IStream>(stream_);
    release<IWICImagingFactory>(library_);
    if (started_) {
        CoUninitialize();
    }
}

bool PngReader::begin(std::FILE* file, PngHeader& header, PngError& error) {
    unsigned char signature[8] = {};
    const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fread(signature, 1, 8, file) != 8 || std::memcmp(signature, kSignature, 8) != 0) {
        std::snprintf(error.text, sizeof error.text, "not a PNG picture");
        return false;
    }
    if (!startCom(started_)) {
        std::snprintf(error.text, sizeof error.text, "COM could not be started");
        return false;
    }
    auto* factory = makeFactory(error);
    library_ = factory;
    if (factory == nullptr) {
        return false;
    }
    // The whole file, into memory that the decoder reads as a stream. The header's last
    // byte, 28 bytes in, tells whether the picture is interlaced, which WIC does not say.
    // Such a picture is described from its header alone, as the caller refuses it.
    IStream* stream = nullptr;
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream_ = stream;
    if (SUCCEEDED(result)) {
        // The signature was consumed by the check above, and the decoder needs the file from its
        // first byte.
        stream->Write(signature, 8, nullptr);
        unsigned char chunk[1 << 16];
        bool first = true;
        ChunkGate gate;  // the same limits as where libpng reads the picture
        for (std::size_t got = std::fread(chunk, 1, sizeof chunk, file); got > 0 && SUCCEEDED(result);
             got = std::fread(chunk, 1, sizeof chunk, file)) {
            // Each block passes the gate before it enters the stream, so a picture that breaks a
            // limit is refused before the decoder sees it.
            if (!gate.pass(chunk, got, error)) {
                return false;
            }
            // Only the first block starts at IHDR. The test for more than 20 bytes makes the
            // interlace byte readable.
            if (first && got > 20 && std::memcmp(chunk + 4, "IHDR", 4) == 0) {
                readInterlacedHeader(chunk, header);
            }
            first = false;
            result = stream->Write(chunk, static_cast<ULONG>(got), nullptr);
        }
        if (!gate.ended() && !std::ferror(file)) {
            gate.describeEarlyEnd(error);
            return false;
        }
        LARGE_INTEGER start{};
        // Writing left the position at the end, and the decoder reads from the current position.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    // No decoder or frame exists on this path, so readRow must not be called after it.
    if (header.interlaced) {
        return true;  // refused by its header alone, before any pixel is decoded
    }
    IWICBitmapDecoder* decoder = nullptr;
    if (SUCCEEDED(result)) {
        // The vendor is a preference, not a demand. Metadata is read only when asked for, so the
        // stream has to live as long as the decoder.
        result =
            factory->CreateDecoderFromStream(stream, &GUID_VendorMicrosoft, WICDecodeMetadataCacheOnDemand, &decoder);
        coder_ = decoder;
    }
    IWICBitmapFrameDecode* frame = nullptr;
    if (SUCCEEDED(result)) {
        result = decoder->GetFrame(0, &frame);
        picture_ = frame;
    }
    UINT width = 0;
    UINT height = 0;
    GUID format{};
    if (SUCCEEDED(result)) {
        result = frame->GetSize(&width, &height);
    }
    if (SUCCEEDED(result)) {
        result = frame->GetPixelFormat(&format);
    }
    // A single check for all the steps since the stream was created. Below it frame is valid.
    if (FAILED(result)) {
        fail(error, "the picture is damaged: the imaging component cannot decode it", result);
        return false;
    }
    header.width = width;
    header.height = height;
    header.colors = PngColors::Other;
    header.bitDepth = 8;
    for (const PixelFormat& known : kPixelFormats) {
        if (IsEqualGUID(format, *known.format)) {
            header.colors = known.colors;
            header.bitDepth = known.depth;
        }
    }
    IWICMetadataQueryReader* metadata = nullptr;
    // A picture without this text is not an error: hasTileCount then stays as the caller set it.
    if (SUCCEEDED(frame->GetMetadataQueryReader(&metadata))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        // The type is checked before pszVal is read, as the value is a union and another type
        // would hold no string there.
        if (SUCCEEDED(metadata->GetMetadataByName(L"/tEXt/{str=Tiles}", &value)) && value.vt == VT_LPSTR) {
            char* end = nullptr;
            header.tileCount = std::strtoull(value.pszVal, &end, 10);
            header.hasTileCount = end != value.pszVal && *end == '\0' && value.pszVal[0] != '-';
        }
        // This frees the string, so it must come after the number has been parsed.
        PropVariantClear(&value);
        metadata->Release();
    }
    // readRow works out its stride from these two and needs them to match the decoded frame.
    width_ = width;
    bitDepth_ = header.bitDepth;
    return true;
}

bool PngReader::readRow(std::uint8_t* pixels, PngError& error) {
    // Rounded up as in packRow: 10 pixels of 4 bits take (40 + 7) / 8 = 5 bytes.
    const UINT stride = (width_ * static_cast<UINT>(bitDepth_) + 7) / 8;
    const WICRect row{0, static_cast<INT>(nextRow_), static_cast<INT>(width_), 1};
    const HRESULT result = static_cast<IWICBitmapFrameDecode*>(picture_)->CopyPixels(&row, stride, stride, packedRow);
    if (FAILED(result)) {
        fail(error, "the picture is damaged: the imaging component cannot decode it", result);
        return false;
    }
    // The position moves on only after a row was decoded, so nextRow_ is always the first row not
    // yet delivered.
    ++nextRow_;
    unpackRow(packedRow, width_, bitDepth_, pixels);
    return true;
}

}  // namespace tile_image
