// PNG through the Windows Imaging Component, which reads and writes the file through a
// stream over it (FileStream). Its encoder keeps indexed pixel formats with a palette set on
// the frame, but where it cannot write text metadata, so the "Tiles", "Palette" and "Mode"
// chunks are put in by hand: the stream holds back the signature and IHDR, and writes them out
// with the tEXt chunks after them.
#include <initguid.h>
#include <wincodec.h>
#include <wincodecsdk.h>
#include <windows.h>

#include <cstring>

#include "png/file_stream_windows.h"
#include "png/png_crc.h"
#include "png/png_file.h"

namespace tile_image {
namespace {

// The result is cast to unsigned long because %08lX expects one, so E_FAIL prints as 0x80004005.
void fail(PngError& error, const char* what, HRESULT result) {
    std::snprintf(error.text, sizeof error.text, "%s (error 0x%08lX)", what, static_cast<unsigned long>(result));
}

// The members hold their interfaces as void*, so the caller names the type, and it must be the one
// that was stored, as the cast checks nothing. Setting the pointer to null makes a second call do
// nothing, which lets close() run again from the destructor.
template <class Interface>
void release(void*& object) {
    if (object != nullptr) {
        static_cast<Interface*>(object)->Release();
        object = nullptr;
    }
}

// COM counts its starts on a thread, so each successful CoInitializeEx, S_FALSE for an already
// started thread included, needs one CoUninitialize; `started` records that debt.
// RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model: it can be used
// as it is, but this call added nothing to undo, so `started` stays false while the function
// returns true.
bool startCom(bool& started) {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    started = SUCCEEDED(result);
    return started || result == RPC_E_CHANGED_MODE;
}

// The caller owns the reference returned and keeps it in library_. Null comes back only with the
// error already filled in.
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

// PNG stores its numbers with the highest byte first, whatever the machine's own order: 13 becomes
// 00 00 00 0D.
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
    // The loop only ORs bits in, so the bytes have to start at zero; otherwise the row packed
    // before would show through, and the unused bits at the end would be left over from it.
    std::memset(packed, 0, stride);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
        // For depth 2 and x = 2, bit is 4 and the shift is 8 - 2 - 4 = 2, which puts the pixel in
        // bits 3 and 2 of byte 0. Depths of 1, 2, 4 and 8 never split a pixel over two bytes. The
        // index is not masked, so it must be below 1 << depth or it would spill into the pixels to
        // its left.
        packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | (pixels[x] << (8 - depth - bit % 8)));
    }
    return stride;
}

// The reverse of packRow, with the same bit positions. For depth 4, x = 1 and a byte of 0xA3, the
// shift is 0 and the mask 15, which gives 3. The two buffers must not overlap, as a row grows when
// it is unpacked.
void unpackRow(const std::uint8_t* packed, std::uint32_t width, int depth, std::uint8_t* pixels) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
        pixels[x] = static_cast<std::uint8_t>((packed[bit / 8] >> (8 - depth - bit % 8)) & ((1U << depth) - 1));
    }
}

// A tEXt chunk: its length, its type, the key, a zero byte, the text, and its CRC-32.
bool writeTextChunk(std::FILE* file, const char* key, const char* text) {
    const std::size_t keyLength = std::strlen(key);
    const std::size_t textLength = std::strlen(text);
    // Room for the length and type (8 bytes) and a key of up to 79 characters, the longest PNG
    // allows, with its zero byte. A longer key would overrun it.
    std::uint8_t head[8 + 80];
    // A chunk's length counts its data alone, not the type or the CRC: key "Tiles" with text "12"
    // gives 5 + 1 + 2 = 8.
    putBigEndian(head, static_cast<std::uint32_t>(keyLength + 1 + textLength));
    std::memcpy(head + 4, "tEXt", 4);
    // The extra byte copied is the string's own terminator, which serves as the separator between
    // key and text.
    std::memcpy(head + 8, key, keyLength + 1);
    const std::size_t headLength = 8 + keyLength + 1;
    std::uint8_t crc[4];
    // The CRC covers the type and the data but not the length, hence the start at head + 4. The
    // inner call's result is the starting value of the outer one, so key and text are summed as
    // one run of bytes though they lie in two buffers.
    putBigEndian(
        crc, chunkCrc(chunkCrc(0, head + 4, headLength - 4), reinterpret_cast<const std::uint8_t*>(text), textLength));
    return std::fwrite(head, 1, headLength, file) == headLength &&
           std::fwrite(text, 1, textLength, file) == textLength && std::fwrite(crc, 1, 4, file) == 4;
}

// One packed row, shared by every writer and reader; it is filled and used up within a single
// writeRow or readRow, so two of those calls must not run at the same time. A pixel takes at most
// one byte, at depth 8, so any width up to kMaxScreenPictureWidth fits.
std::uint8_t packedRow[kMaxScreenPictureWidth];

// The 25 bytes are IHDR's length (4), type (4), data (13) and CRC (4), which makes 33 in all.
constexpr std::size_t kAfterHeader = 8 + 25;  // the signature, then IHDR of 13 bytes

struct IndexedFormat {
    const GUID* format;
    int depth;
};

// The depths that packRow and unpackRow can handle. A frame format that is not listed here makes
// indexedDepth return 0, and the picture is refused.
constexpr IndexedFormat kIndexedFormats[] = {
    {&GUID_WICPixelFormat1bppIndexed, 1},
    {&GUID_WICPixelFormat2bppIndexed, 2},
    {&GUID_WICPixelFormat4bppIndexed, 4},
    {&GUID_WICPixelFormat8bppIndexed, 8},
};

// The case values are the colour types of the PNG standard. Type 6, colour with alpha, falls to
// the default, as does any value the standard does not define.
PngColors colorsOf(unsigned colourType) {
    switch (colourType) {
        case 3: return PngColors::Indexed;
        case 0: return PngColors::Grey;
        case 4: return PngColors::GreyAlpha;
        case 2: return PngColors::Rgb;
        default: return PngColors::Rgba;
    }
}

// The header from the IHDR chunk (length, type, then width, height, bit depth, colour
// type, compression, filter and interlace method), which says what WIC does not: the
// colour type as stored, and interlacing.
void readHeaderChunk(const unsigned char* chunk, PngHeader& header) {
    // The bytes are widened to unsigned 32 bits before the shift; as plain int, a first byte of
    // 0x80 or more would be shifted into the sign.
    const auto word = [chunk](int at) {
        return static_cast<std::uint32_t>(chunk[at]) << 24 | static_cast<std::uint32_t>(chunk[at + 1]) << 16 |
               static_cast<std::uint32_t>(chunk[at + 2]) << 8 | chunk[at + 3];
    };
    // `chunk` points at the length field, so the data starts at offset 8. The last byte read is at
    // offset 20, so the caller must have at least 21 bytes.
    header.width = word(8);
    header.height = word(12);
    header.bitDepth = chunk[16];
    header.colors = colorsOf(chunk[17]);
    header.interlaced = chunk[20] != 0;
}

// An indexed picture's entries and their alpha, from the frame's palette.
bool readEntries(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, PngHeader& header) {
    IWICPalette* palette = nullptr;
    HRESULT result = factory->CreatePalette(&palette);
    if (SUCCEEDED(result)) {
        result = frame->CopyPalette(palette);
    }
    WICColor colours[256] = {};
    UINT count = 0;
    if (SUCCEEDED(result)) {
        result = palette->GetColors(256, colours, &count);
    }
    // The colours have been copied into the local table by now, so the palette can go on both the
    // good and the failed path.
    if (palette != nullptr) {
        palette->Release();
    }
    header.entryCount = count;
    for (UINT i = 0; i < count; ++i) {
        // A WICColor is 0xAARRGGBB: 0x80FF0010 gives red 255, green 0, blue 16 and alpha 128.
        header.entries[i] = {static_cast<std::uint8_t>(colours[i] >> 16), static_cast<std::uint8_t>(colours[i] >> 8),
                             static_cast<std::uint8_t>(colours[i])};
        header.alpha[i] = static_cast<std::uint8_t>(colours[i] >> 24);
    }
    return SUCCEEDED(result);
}

}  // namespace

// Released in the reverse of the order begin made them, the frame before its encoder and the
// encoder before its stream. CoUninitialize comes last, since no interface may be used after it,
// and only if this writer's own start of COM succeeded.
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
                      std::size_t entries, std::uint64_t tileCount, const char* paletteText, const char* modeText,
                      PngError& error) {
    // Checked before anything is made, so a refused size leaves no COM objects behind.
    if (!allowedExportSize(width, height, error, widest_)) {
        return false;
    }
    // Only the pointers are kept. writeHead reads the strings later, when the stream writes out
    // the head, so the caller must keep them alive until the picture is finished.
    paletteText_ = paletteText;
    modeText_ = modeText;
    width_ = width;
    bitDepth_ = bitDepth;
    tileCount_ = tileCount;
    if (!startCom(started_)) {
        std::snprintf(error.text, sizeof error.text, "COM could not be started");
        return false;
    }
    auto* factory = makeFactory(error);
    library_ = factory;
    if (factory == nullptr) {
        return false;
    }
    // The lambda captures nothing and reaches the writer through `context`. At head + 12, after
    // the 8 bytes of signature and 4 of length, the first chunk's type must be IHDR, or the text
    // chunks would land in the wrong place. The && chain stops at the first write that fails, and
    // a null optional text counts as written.
    const auto writeHead = [](std::FILE* out, const std::uint8_t* head, std::size_t size, void* context) {
        const auto* writer = static_cast<const PngWriter*>(context);
        char count[24];
        std::snprintf(count, sizeof count, "%llu", static_cast<unsigned long long>(writer->tileCount_));
        return std::memcmp(head + 12, "IHDR", 4) == 0 && std::fwrite(head, 1, size, out) == size &&
               writeTextChunk(out, kTileCountKey, count) && writeTextChunk(out, kPaletteKey, writer->paletteText_) &&
               writeTextChunk(out, kModeKey, writer->modeText_) &&
               (writer->blockText_ == nullptr || writeTextChunk(out, kBlockKey, writer->blockText_)) &&
               (writer->offsetText_ == nullptr || writeTextChunk(out, kOffsetKey, writer->offsetText_)) &&
               (writer->orderText_ == nullptr || writeTextChunk(out, kOrderKey, writer->orderText_)) &&
               (writer->compressionText_ == nullptr || writeTextChunk(out, kCompressionKey, writer->compressionText_));
    };
    // The stream is given `this`, so the writer must stay at the same address for as long as the
    // stream may call writeHead.
    IStream* stream = FileStream::forWriting(file, kAfterHeader, writeHead, this);
    stream_ = stream;
    // From here on each step runs only while `result` is a success, so the first failure falls
    // through to the one message at the end. Objects go into the members as soon as they are made,
    // and the destructor releases whatever a failed start got to.
    HRESULT result = stream != nullptr ? S_OK : E_OUTOFMEMORY;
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
        result = frame->Initialize(options);
    }
    // Released whether or not the frame was initialised with it, as it is held in no member.
    if (options != nullptr) {
        options->Release();
    }
    if (SUCCEEDED(result)) {
        result = frame->SetSize(width, height);
    }
    GUID format = bitDepth == 1   ? GUID_WICPixelFormat1bppIndexed
                  : bitDepth == 2 ? GUID_WICPixelFormat2bppIndexed
                  : bitDepth == 4 ? GUID_WICPixelFormat4bppIndexed
                                  : GUID_WICPixelFormat8bppIndexed;
    // SetPixelFormat may replace `format` with the nearest one the encoder supports and still
    // succeed. The wanted one is kept to compare with, because packRow packs for bitDepth_ and
    // another layout would garble the rows.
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
            // With transparentEvery_ at 16, entries 0, 16, 32 and so on get alpha 0 and the others
            // 255. Testing for zero first keeps the remainder from dividing by zero.
            const bool clear = transparentEvery_ != 0 && i % transparentEvery_ == 0;
            table[i] = (clear ? 0U : 0xFF000000U) | (static_cast<WICColor>(palette[i].red) << 16) |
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

// Takes one index a pixel and hands WIC one packed line. WritePixels carries on below the lines
// already written, so rows must come from top to bottom, after a begin that succeeded. With a
// single line, the stride is also the size of the buffer.
bool PngWriter::writeRow(const std::uint8_t* indices, PngError& error) {
    const std::size_t stride = packRow(indices, width_, bitDepth_, packedRow);
    const HRESULT result = static_cast<IWICBitmapFrameEncode*>(picture_)->WritePixels(
        1, static_cast<UINT>(stride), static_cast<UINT>(stride), packedRow);
    if (FAILED(result)) {
        fail(error, "a row could not be written", result);
        return false;
    }
    return true;
}

bool PngWriter::finish(PngError& error) {
    // WIC wants the frame committed before the encoder that holds it.
    HRESULT result = static_cast<IWICBitmapFrameEncode*>(picture_)->Commit();
    if (SUCCEEDED(result)) {
        result = static_cast<IWICBitmapEncoder*>(coder_)->Commit();
    }
    if (FAILED(result)) {
        fail(error, "the picture could not be finished", result);
        return false;
    }
    const auto* stream = static_cast<const FileStream*>(stream_);
    // Successful commits are not enough: the stream must also report its writing as done, and a
    // size of no more than the 33 bytes of signature and IHDR means that no pixels followed.
    const bool written = stream->written() && stream->size() > kAfterHeader;
    if (!written) {
        std::snprintf(error.text, sizeof error.text, "the picture could not be written");
    }
    return written;
}

PngReader::~PngReader() { close(); }

// Brings the reader back to a state from which begin can start another picture. begin resets only
// rowBytes_ itself, so without a close in between nextRow_ would carry on from the picture before
// and the old interfaces would be overwritten unreleased.
void PngReader::close() {
    release<IWICFormatConverter>(converter_);
    release<IWICBitmapFrameDecode>(picture_);
    release<IWICBitmapDecoder>(coder_);
    release<IStream>(stream_);
    release<IWICImagingFactory>(library_);
    if (started_) {
        CoUninitialize();
        // Cleared so that the destructor's own close() does not uninitialise COM a second time.
        started_ = false;
    }
    nextRow_ = 0;
    bitDepth_ = 0;
    // Zero makes readRow refuse until the next begin succeeds.
    rowBytes_ = 0;
}

namespace {

// Reads from the start of the file and, on success, leaves the position at byte 8, where
// passThroughGate goes on reading. A file shorter than 8 bytes gets the same message as one with
// other bytes.
bool hasSignature(std::FILE* file, PngError& error) {
    unsigned char signature[8] = {};
    const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(signature, 1, 8, file) != 8 ||
        std::memcmp(signature, kSignature, 8) != 0) {
        std::snprintf(error.text, sizeof error.text, "not a PNG picture");
        return false;
    }
    return true;
}

// The file's chunks after the signature through the gate, a block at a time and none of them
// kept, every one held against its check sum, and the header read from IHDR on the way; `size`
// becomes what the gate saw of the file, signature included, which is what the decoder reads.
bool passThroughGate(std::FILE* file, std::size_t widest, PngHeader& header, std::uint64_t& size, PngError& error) {
    unsigned char block[1 << 16];
    bool first = true;
    ChunkGate gate;  // the same limits and check sums as where libpng reads the picture
    gate.allowWidth(widest);
    // hasSignature has already consumed the signature, so its 8 bytes are counted here.
    size = 8;
    for (std::size_t got = std::fread(block, 1, sizeof block, file); got > 0;
         got = std::fread(block, 1, sizeof block, file)) {
        if (!gate.pass(block, got, error)) {
            return false;
        }
        // The first block begins right after the signature, so the first chunk's type is at block
        // + 4. readHeaderChunk reads up to offset 20, hence got > 20. Later blocks start anywhere
        // within a chunk and must not be tested.
        if (first && got > 20 && std::memcmp(block + 4, "IHDR", 4) == 0) {
            readHeaderChunk(block, header);
        }
        first = false;
        size += got;
    }
    if (!gate.ended() && !std::ferror(file)) {
        gate.describeEarlyEnd(error);
        return false;
    }
    return true;
}

// The decoder and the first frame of the picture, its size and pixel format.
HRESULT openFrame(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder*& decoder,
                  IWICBitmapFrameDecode*& frame, UINT& width, UINT& height, GUID& format) {
    // The decoder and frame go straight into the caller's variables, so after a failure they hold
    // whatever was made up to then and the caller still has to release it.
    HRESULT result = stream != nullptr ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(result)) {
        result =
            factory->CreateDecoderFromStream(stream, &GUID_VendorMicrosoft, WICDecodeMetadataCacheOnDemand, &decoder);
    }
    if (SUCCEEDED(result)) {
        result = decoder->GetFrame(0, &frame);
    }
    if (SUCCEEDED(result)) {
        result = frame->GetSize(&width, &height);
    }
    if (SUCCEEDED(result)) {
        result = frame->GetPixelFormat(&format);
    }
    return result;
}

// The bits a pixel of an indexed frame's format, or 0 for a format of none of them.
int indexedDepth(const GUID& format) {
    for (const IndexedFormat& known : kIndexedFormats) {
        if (IsEqualGUID(format, *known.format)) {
            return known.depth;
        }
    }
    // No real depth is 0, so startRows can take it as a refusal.
    return 0;
}

// A converter of the frame's pixels to 8-bit blue, green, red and alpha.
HRESULT startConverter(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, IWICFormatConverter*& converter) {
    // The converter can exist even when Initialize fails; the caller owns it in both cases.
    HRESULT result = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(result)) {
        // The target has no palette, so there is none to pass and nothing to dither. Grey and
        // 16-bit pictures come out in the same four bytes a pixel as the rest.
        result = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    }
    return result;
}

// How the rows of the frame are read: an indexed picture's by its depth (`bitDepth`), with
// its entries read into the header; every other colour type's through `converter`.
bool startRows(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const GUID& format, PngHeader& header,
               int& bitDepth, IWICFormatConverter*& converter, PngError& error) {
    if (header.colors == PngColors::Indexed) {
        // The depth comes from the frame's format rather than from IHDR, since unpackRow has to
        // match the bytes that WIC really delivers.
        bitDepth = indexedDepth(format);
        if (bitDepth == 0 || !readEntries(factory, frame, header)) {
            fail(error, "the picture is damaged", E_FAIL);
            return false;
        }
        return true;
    }
    const HRESULT converting = startConverter(factory, frame, converter);
    if (FAILED(converting)) {
        fail(error, "the picture's colours cannot be read", converting);
        return false;
    }
    return true;
}

}  // namespace

// The cap protects packedRow, which has kMaxScreenPictureWidth bytes. Call it before begin, which
// passes the limit to the gate and holds the decoder's width against it.
void PngReader::allowWidth(std::size_t widest) {
    widest_ = widest < kMaxScreenPictureWidth ? widest : kMaxScreenPictureWidth;
}

bool PngReader::begin(std::FILE* file, PngHeader& header, PngError& error) {
    // Set to zero first, so that readRow refuses after any failure below.
    rowBytes_ = 0;
    if (!hasSignature(file, error)) {
        return false;
    }
    if (!startCom(started_)) {
        std::snprintf(error.text, sizeof error.text, "COM could not be started");
        return false;
    }
    auto* factory = makeFactory(error);
    library_ = factory;
    std::uint64_t size = 0;
    // The whole file goes through the gate before WIC is given any of it, and this is also what
    // fills in the header tested next.
    if (factory == nullptr || !passThroughGate(file, widest_, header, size, error)) {
        return false;
    }
    if (header.interlaced) {
        std::snprintf(error.text, sizeof error.text, "%s", kInterlacedRefusal);  // before any pixel is decoded
        return false;
    }
    // The decoder reads the file itself from its start, as far as the gate saw it.
    IStream* stream = FileStream::forReading(file, size);
    stream_ = stream;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    UINT width = 0;
    UINT height = 0;
    GUID format{};
    const HRESULT opened = openFrame(factory, stream, decoder, frame, width, height, format);
    // Stored before the result is tested, so that close() releases a decoder or frame made before
    // a later step failed.
    coder_ = decoder;
    picture_ = frame;
    if (FAILED(opened)) {
        fail(error, "the picture is damaged: the imaging component cannot decode it", opened);
        return false;
    }
    // The gate judged the file's own header; this holds the decoder's idea of the width to the
    // same limit, as the row buffers depend on it.
    if (width > widest_) {
        fail(error, "the picture is damaged", E_FAIL);
        return false;
    }
    width_ = width;
    header.width = width;
    header.height = height;
    // Kept for readRow, which chooses between converter and frame by it.
    colors_ = header.colors;
    IWICFormatConverter* converter = nullptr;
    const bool started = startRows(factory, frame, format, header, bitDepth_, converter, error);
    converter_ = converter;
    if (!started) {
        return false;
    }
    // The size of a row as readRow hands it out, not as stored: a width of 640 gives 640 bytes for
    // an indexed picture of any depth and 2560 for the others.
    rowBytes_ = header.colors == PngColors::Indexed ? width_ : 4 * std::size_t{width_};
    return true;
}

bool PngReader::readRow(std::uint8_t* pixels, std::size_t capacity, PngError& error) {
    // The capacity is held against the unpacked row. A rowBytes_ of 0, from a reader not begun or
    // closed, ends here too, before any interface is touched.
    if (rowBytes_ == 0 || rowBytes_ > capacity) {
        std::snprintf(error.text, sizeof error.text, "a row of the picture is longer than the tool reads");
        return false;
    }
    // One line at full width. nextRow_ moves on only after a successful copy, so rows come in
    // order from the top, and the caller counts them against header.height.
    const WICRect row{0, static_cast<INT>(nextRow_), static_cast<INT>(width_), 1};
    if (colors_ != PngColors::Indexed) {
        const UINT stride = 4 * width_;
        const HRESULT result = static_cast<IWICFormatConverter*>(converter_)->CopyPixels(&row, stride, stride, pixels);
        if (FAILED(result)) {
            fail(error, "the picture is damaged", result);
            return false;
        }
        // WIC delivers blue, green, red, alpha and the caller gets red, green, blue, alpha, so the
        // first and third bytes change places: 10 20 30 FF becomes 30 20 10 FF.
        for (UINT x = 0; x < width_; ++x) {
            const std::uint8_t blue = pixels[4 * x];
            pixels[4 * x] = pixels[4 * x + 2];
            pixels[4 * x + 2] = blue;
        }
        ++nextRow_;
        return true;
    }
    const UINT stride = (width_ * static_cast<UINT>(bitDepth_) + 7) / 8;
    // The packed line goes to its own buffer first. Unpacked in place at depth 4, writing pixel 1
    // would overwrite byte 1, which still holds pixels 2 and 3.
    const HRESULT result = static_cast<IWICBitmapFrameDecode*>(picture_)->CopyPixels(&row, stride, stride, packedRow);
    if (FAILED(result)) {
        fail(error, "the picture is damaged: the imaging component cannot decode it", result);
        return false;
    }
    ++nextRow_;
    unpackRow(packedRow, width_, bitDepth_, pixels);
    return true;
}

}  // namespace tile_image
