// The whole-stream conversion: blocks of whole tiles in, batches through the codecs,
// chunks out.
#include <algorithm>
#include <cstring>

#include "kernel_sets.h"

namespace tilvex {
namespace {

bool isPixelBytes(TileFormat format) { return format.bitsPerPixel() == 8 && format.layout() == PixelLayout::Linear; }

void addOffset(std::uint8_t* pixels, std::size_t count, std::uint8_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint8_t>(pixels[i] + offset);
    }
}

}  // namespace

StreamConverter::StreamConverter(TileFormat input, TileFormat output, std::uint8_t colorOffset, KernelSet kernels)
    : input_(input),
      output_(output),
      colorOffset_(colorOffset),
      decode_(detail::resolveKernels(kernels, input.index()).decode),
      encode_(detail::resolveKernels(kernels, output.index()).encode),
      convertPair_(detail::resolvePairKernel(kernels, input.index(), output.index())) {}

bool StreamConverter::flush(ByteSink& sink) {
    const bool written = pending_ == 0 || sink.write(writeChunk_.data(), pending_);
    pending_ = 0;
    return written;
}

// Converts up to kBatchTiles whole tiles into `out`: by the pair's shortcut where the
// kernel set has one, otherwise through pixels, the offset added while decoding. 8 bpp
// linear bytes are the pixels themselves, so that output needs no encoding: the pixels are
// decoded straight into it.
void StreamConverter::convertBatch(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    if (convertPair_ != nullptr) {
        convertPair_(bytes, count, out, colorOffset_);
        return;
    }
    if (isPixelBytes(output_)) {
        decode_(bytes, count, reinterpret_cast<Tile*>(out), colorOffset_);
        return;
    }
    decode_(bytes, count, pixels_.data(), colorOffset_);
    encode_(pixels_.data(), count, out);
}

bool StreamConverter::convertWholeTiles(const std::uint8_t* bytes, std::size_t count, ByteSink& sink) {
    const std::size_t inSize = input_.tileBytes();
    const std::size_t outSize = output_.tileBytes();
    if (input_ == output_ && colorOffset_ == 0) {
        // The output is the input, byte for byte: write the block itself.
        return flush(sink) && sink.write(bytes, count * inSize);
    }
    while (count > 0) {
        const std::size_t batch = std::min(count, kBatchTiles);
        if (pending_ + batch * outSize > writeChunk_.size() && !flush(sink)) {
            return false;
        }
        convertBatch(bytes, batch, writeChunk_.data() + pending_);
        pending_ += batch * outSize;
        bytes += batch * inSize;
        count -= batch;
    }
    return true;
}

ConversionOutcome StreamConverter::convert(ByteSource& source, ByteSink& sink) {
    const std::size_t inSize = input_.tileBytes();
    std::size_t carried = 0;  // bytes of an unfinished tile at the start of the block
    pending_ = 0;
    lastTile_.fill(0);
    for (;;) {
        const std::ptrdiff_t received = source.read(readBlock_.data() + carried, kReadBlockBytes);
        if (received < 0) {
            // What was converted before stays written; the read error is what is reported.
            static_cast<void>(flush(sink));
            return ConversionOutcome::ReadFailed;
        }
        if (received == 0) {
            break;
        }
        const std::size_t available = carried + static_cast<std::size_t>(received);
        const std::size_t whole = available / inSize;
        if (whole > 0) {
            if (!convertWholeTiles(readBlock_.data(), whole, sink)) {
                return ConversionOutcome::WriteFailed;
            }
            // For 8 bpp linear input the previous tile left its pixels, after the offset.
            std::memcpy(lastTile_.data(), readBlock_.data() + (whole - 1) * inSize, inSize);
            if (isPixelBytes(input_)) {
                addOffset(lastTile_.data(), lastTile_.size(), colorOffset_);
            }
        }
        carried = available - whole * inSize;
        std::memmove(readBlock_.data(), readBlock_.data() + whole * inSize, carried);
    }
    if (carried > 0) {
        // The short last tile: its fresh bytes, then what the previous tile left.
        TileBytes last = lastTile_;
        std::memcpy(last.data(), readBlock_.data(), carried);
        const std::size_t outSize = output_.tileBytes();
        if (pending_ + outSize > writeChunk_.size() && !flush(sink)) {
            return ConversionOutcome::WriteFailed;
        }
        convertBatch(last.data(), 1, writeChunk_.data() + pending_);
        pending_ += outSize;
    }
    return flush(sink) ? ConversionOutcome::Converted : ConversionOutcome::WriteFailed;
}

}  // namespace tilvex
