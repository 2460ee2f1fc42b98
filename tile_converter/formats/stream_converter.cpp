// The whole-stream conversion: blocks of whole tiles in, batches through the codecs, chunks
// out. An input that fits in the first block is converted here on the calling thread; a
// longer one goes to the pipeline of stream_pipeline.cpp, which runs the same stages.
#include <algorithm>
#include <cstring>

#include "kernel_sets.h"
#include "stream_pipeline.h"
#include "worker_thread.h"

namespace tilvex {
namespace {

bool isPixelBytes(TileFormat format) { return format.bitsPerPixel() == 8 && format.layout() == PixelLayout::Linear; }

void addOffset(std::uint8_t* pixels, std::size_t count, std::uint8_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint8_t>(pixels[i] + offset);
    }
}

// The output of the same format with no offset is the input, byte for byte.
template <int BitsPerPixel>
void copyTiles(const std::uint8_t* input, std::size_t count, std::uint8_t* output, std::uint8_t /*offset*/) {
    std::memcpy(output, input, count * tileByteCount(BitsPerPixel));
}

detail::PairKernel copyKernel(TileFormat format) {
    switch (format.bitsPerPixel()) {
        case 1: return copyTiles<1>;
        case 2: return copyTiles<2>;
        case 3: return copyTiles<3>;
        case 4: return copyTiles<4>;
        case 5: return copyTiles<5>;
        case 6: return copyTiles<6>;
        case 7: return copyTiles<7>;
        default: return copyTiles<8>;
    }
}

}  // namespace

// Tiles converted and chunks written to the sink at once, on the calling thread; always the
// first chunk.
class StreamConverter::DirectOutlet final : public ChunkOutlet {
public:
    DirectOutlet(StreamConverter& converter, ByteSink& sink) : converter_(converter), sink_(sink) {}
    std::uint8_t* chunk() override { return converter_.chunks_[0].bytes.data(); }
    void convert(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) override {
        converter_.convertTiles(bytes, count, out, converter_.pixels_[0]);
    }
    bool submit(std::size_t count) override { return sink_.write(chunk(), count); }

private:
    StreamConverter& converter_;
    ByteSink& sink_;
};

namespace {

// The processors that the pipeline keeps busy besides the converting threads: the reading
// thread, the writing one, and the calling thread, which places the pieces and hands the
// blocks and chunks round.
constexpr std::size_t kPipelineProcessors = 3;

// Automatic (0): as many as the processors the process may use, less those the pipeline
// keeps busy, which start only where converting proves the slowest stage; with one or none
// left, the calling thread converts, as more threads would only take turns on the same
// processors.
std::size_t convertingWorkers(std::size_t asked) {
    const std::size_t usable = detail::usableProcessors();
    const std::size_t left = usable > kPipelineProcessors ? usable - kPipelineProcessors : 1;
    const std::size_t workers = asked == 0 ? left : asked;
    return std::clamp(workers, std::size_t{1}, kMaxConvertingWorkers);
}

}  // namespace

StreamConverter::StreamConverter(TileFormat input, TileFormat output, std::uint8_t colorOffset, KernelSet kernels,
                                 StreamBlockSizes sizes)
    : input_(input),
      output_(output),
      colorOffset_(colorOffset),
      decode_(detail::resolveKernels(kernels, input.index()).decode),
      encode_(detail::resolveKernels(kernels, output.index()).encode),
      convertPair_(detail::resolvePairKernel(kernels, input.index(), output.index())),
      readBlockBytes_(std::clamp(sizes.readBlockBytes, std::size_t{1}, kReadBlockBytes)),
      writeChunkBytes_(std::clamp(sizes.writeChunkBytes, kMaxTileBytes, kWriteChunkBytes)),
      batchTiles_(std::min(kBatchTiles, writeChunkBytes_ / output.tileBytes())),
      convertingWorkers_(convertingWorkers(sizes.convertingWorkers)),
      probeConverting_(sizes.convertingWorkers == 0) {
    if (input == output && colorOffset == 0) {
        convertPair_ = copyKernel(input);
    }
}

// Converts up to batchTiles_ whole tiles into `out`: by the pair's shortcut where the kernel
// set has one, otherwise through pixels, the offset added while decoding. 8 bpp linear bytes
// are the pixels themselves, so that output needs no encoding: the pixels are decoded
// straight into it.
void StreamConverter::convertBatch(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                                   BatchPixels& pixels) const {
    if (convertPair_ != nullptr) {
        convertPair_(bytes, count, out, colorOffset_);
        return;
    }
    if (isPixelBytes(output_)) {
        decode_(input_.planes(), bytes, count, reinterpret_cast<Tile*>(out), colorOffset_);
        return;
    }
    decode_(input_.planes(), bytes, count, pixels.data(), colorOffset_);
    encode_(output_.planes(), pixels.data(), count, out);
}

void StreamConverter::convertTiles(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                                   BatchPixels& pixels) const {
    const std::size_t inSize = input_.tileBytes();
    const std::size_t outSize = output_.tileBytes();
    while (count > 0) {
        const std::size_t batch = std::min(count, batchTiles_);
        convertBatch(bytes, batch, out, pixels);
        bytes += batch * inSize;
        out += batch * outSize;
        count -= batch;
    }
}

bool StreamConverter::submitPending(ChunkOutlet& outlet) {
    const bool written = pending_ == 0 || outlet.submit(pending_);
    pending_ = 0;
    return written;
}

// Places the tiles in the chunks, as many whole tiles as a chunk holds in each: a chunk is
// handed over when the next tile finds it full, and the tiles for one chunk go to the outlet
// as one piece.
bool StreamConverter::convertWholeTiles(const std::uint8_t* bytes, std::size_t count, ChunkOutlet& outlet) {
    const std::size_t inSize = input_.tileBytes();
    const std::size_t outSize = output_.tileBytes();
    while (count > 0) {
        if (writeChunkBytes_ - pending_ < outSize && !submitPending(outlet)) {
            return false;
        }
        const std::size_t piece = std::min(count, (writeChunkBytes_ - pending_) / outSize);
        outlet.convert(bytes, piece, outlet.chunk() + pending_);
        pending_ += piece * outSize;
        bytes += piece * inSize;
        count -= piece;
    }
    return true;
}

// Converts the whole tiles of the carried bytes and the `count` bytes the block received,
// and carries what is left of an unfinished tile on to the next block.
bool StreamConverter::convertBlock(ReadBlock& block, std::size_t count, ChunkOutlet& outlet) {
    const std::size_t inSize = input_.tileBytes();
    std::uint8_t* const start = block.received() - carried_;
    std::memcpy(start, carry_.data(), carried_);
    const std::size_t available = carried_ + count;
    const std::size_t whole = available / inSize;
    if (whole > 0) {
        if (!convertWholeTiles(start, whole, outlet)) {
            return false;
        }
        // For 8 bpp linear input the previous tile left its pixels, after the offset.
        std::memcpy(lastTile_.data(), start + (whole - 1) * inSize, inSize);
        if (isPixelBytes(input_)) {
            addOffset(lastTile_.data(), lastTile_.size(), colorOffset_);
        }
    }
    carried_ = available - whole * inSize;
    std::memcpy(carry_.data(), start + whole * inSize, carried_);
    return true;
}

// At the end of the input: the short last tile, its fresh bytes and then what the previous
// tile left, and the last chunk.
bool StreamConverter::finishStream(ChunkOutlet& outlet) {
    if (carried_ > 0) {
        shortTile_ = lastTile_;
        std::memcpy(shortTile_.data(), carry_.data(), carried_);
        if (!convertWholeTiles(shortTile_.data(), 1, outlet)) {
            return false;
        }
    }
    return submitPending(outlet);
}

StreamConverter::BlockFill StreamConverter::readOnce(ByteSource& source, std::uint8_t* bytes, std::size_t capacity) {
    const std::ptrdiff_t received = source.read(bytes, capacity);
    if (received > 0) {
        return {static_cast<std::size_t>(received), AfterBlock::More};
    }
    return {0, received == 0 ? AfterBlock::End : AfterBlock::ReadFailed};
}

void StreamConverter::startStream() {
    pending_ = 0;
    carried_ = 0;
    lastTile_.fill(0);
    startedThreads_ = false;
    startedConvertingThreads_ = 0;
}

// Reads into the first block until it is full, or the input ends or fails first: then the
// whole input is in it.
StreamConverter::BlockFill StreamConverter::fillFirstBlock(ByteSource& source) {
    std::uint8_t* const bytes = blocks_[0].received();
    std::size_t count = 0;
    while (count < readBlockBytes_) {
        const std::ptrdiff_t received = source.read(bytes + count, readBlockBytes_ - count);
        if (received <= 0) {
            return {count, received == 0 ? AfterBlock::End : AfterBlock::ReadFailed};
        }
        count += static_cast<std::size_t>(received);
    }
    return {count, AfterBlock::More};
}

// Reading, converting and writing one after another, in the first block and chunk.
ConversionOutcome StreamConverter::convertOnThisThread(BlockFill fill, ByteSource& source, ByteSink& sink) {
    DirectOutlet outlet(*this, sink);
    ReadBlock& block = blocks_[0];
    for (;;) {
        if (!convertBlock(block, fill.count, outlet)) {
            return ConversionOutcome::WriteFailed;
        }
        if (fill.next == AfterBlock::ReadFailed) {
            // What was converted before stays written; the read error is what is reported.
            static_cast<void>(submitPending(outlet));
            return ConversionOutcome::ReadFailed;
        }
        if (fill.next == AfterBlock::End) {
            return finishStream(outlet) ? ConversionOutcome::Converted : ConversionOutcome::WriteFailed;
        }
        fill = readOnce(source, block.received(), readBlockBytes_);
    }
}

ConversionOutcome StreamConverter::convert(ByteSource& source, ByteSink& sink) {
    startStream();
    const BlockFill first = fillFirstBlock(source);
    if (first.next != AfterBlock::More) {
        return convertOnThisThread(first, source, sink);
    }
    StreamPipeline pipeline(*this, source, sink, first);
    if (!pipeline.start(convertingWorkers_ > 1 ? convertingWorkers_ : 0, probeConverting_)) {
        return convertOnThisThread(first, source, sink);
    }
    startedThreads_ = true;
    const ConversionOutcome outcome = pipeline.run();
    // Known only now: the converting threads may start on the way.
    startedConvertingThreads_ = pipeline.convertingThreads();
    return outcome;
}

}  // namespace tilvex
