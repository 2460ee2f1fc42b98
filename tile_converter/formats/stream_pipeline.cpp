#include "stream_pipeline.h"

namespace tilvex {
namespace {

constexpr std::size_t kBlocks = StreamConverter::kRingBlocks;
constexpr std::size_t kChunks = StreamConverter::kRingChunks;

}  // namespace

StreamPipeline::StreamPipeline(StreamConverter& converter, ByteSource& source, ByteSink& sink, BlockFill first)
    : converter_(converter), source_(source), sink_(sink) {
    fills_[0] = first;
}

// The write chunks are faulted in at once: the pipeline's memory is then the same for every
// input it runs on, rather than growing until the output first reaches the last chunk.
void StreamPipeline::touchChunks() {
    constexpr std::size_t kPage = 4096;
    for (auto& chunk : converter_.chunks_) {
        for (std::size_t at = 0; at < chunk.bytes.size(); at += kPage) {
            chunk.bytes[at] = 0;
        }
    }
}

bool StreamPipeline::start() {
    touchChunks();
    if (!writer_.start([](void* self) { static_cast<StreamPipeline*>(self)->writeChunks(); }, this)) {
        return false;
    }
    if (!reader_.start([](void* self) { static_cast<StreamPipeline*>(self)->readBlocks(); }, this)) {
        stopBoth();
        return false;
    }
    return true;
}

ConversionOutcome StreamPipeline::run() {
    const ConversionOutcome outcome = convertBlocks();
    stopBoth();
    // Only now, with the writer ended, is every write's result known.
    return writeFailed_ ? ConversionOutcome::WriteFailed : outcome;
}

ConversionOutcome StreamPipeline::convertBlocks() {
    for (std::size_t index = 0;; ++index) {
        BlockFill fill{};
        if (!takeBlock(index, fill) ||
            !converter_.convertBlock(converter_.blocks_[index % kBlocks], fill.count, *this)) {
            return ConversionOutcome::WriteFailed;
        }
        releaseBlock(index);
        if (fill.next == AfterBlock::ReadFailed) {
            afterReadError_ = true;
            static_cast<void>(converter_.submitPending(*this));
            return ConversionOutcome::ReadFailed;
        }
        if (fill.next == AfterBlock::End) {
            return converter_.finishStream(*this) ? ConversionOutcome::Converted : ConversionOutcome::WriteFailed;
        }
    }
}

// Waits for block `index`; false when writing failed first, which ends the conversion.
bool StreamPipeline::takeBlock(std::size_t index, BlockFill& fill) {
    std::unique_lock<std::mutex> hold(lock_);
    converterWake_.wait(hold, [&] { return blocksFilled_ > index || writerStopped_; });
    if (writerStopped_) {
        return false;
    }
    fill = fills_[index % kBlocks];
    return true;
}

void StreamPipeline::releaseBlock(std::size_t index) {
    const std::lock_guard<std::mutex> hold(lock_);
    blocksReleased_ = index + 1;
    readerWake_.notify_one();
}

void StreamPipeline::stopBoth() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopReading_ = true;
        noMoreChunks_ = true;
        readerWake_.notify_one();
        writerWake_.notify_one();
    }
    // A read in progress ends before the reader does: the source is not touched afterwards.
    reader_.join();
    writer_.join();
}

std::uint8_t* StreamPipeline::chunk() { return converter_.chunks_[chunksSubmitted_ % kChunks].bytes.data(); }

// Passes the chunk to the writer and waits until the next one is free.
bool StreamPipeline::submit(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    tickets_[chunksSubmitted_ % kChunks] = {count, afterReadError_};
    ++chunksSubmitted_;
    writerWake_.notify_one();
    converterWake_.wait(hold, [&] { return writerStopped_ || chunksSubmitted_ - chunksWritten_ < kChunks; });
    return !writerStopped_;
}

void StreamPipeline::readBlocks() {
    for (std::size_t index = 1;; ++index) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            readerWake_.wait(hold, [&] { return stopReading_ || index - blocksReleased_ < kBlocks; });
            if (stopReading_) {
                return;
            }
        }
        const BlockFill fill = StreamConverter::readOnce(source_, converter_.blocks_[index % kBlocks].received(),
                                                         converter_.readBlockBytes_);
        const std::lock_guard<std::mutex> hold(lock_);
        fills_[index % kBlocks] = fill;
        blocksFilled_ = index + 1;
        converterWake_.notify_one();
        if (fill.next != AfterBlock::More) {
            return;
        }
    }
}

void StreamPipeline::writeChunks() {
    for (std::size_t index = 0;; ++index) {
        ChunkTicket ticket{};
        {
            std::unique_lock<std::mutex> hold(lock_);
            writerWake_.wait(hold, [&] { return chunksSubmitted_ > index || noMoreChunks_; });
            if (chunksSubmitted_ <= index) {
                return;
            }
            ticket = tickets_[index % kChunks];
        }
        const bool written = sink_.write(converter_.chunks_[index % kChunks].bytes.data(), ticket.count);
        const std::lock_guard<std::mutex> hold(lock_);
        if (!written) {
            writerStopped_ = true;
            writeFailed_ = !ticket.afterReadError;
            converterWake_.notify_one();
            return;
        }
        chunksWritten_ = index + 1;
        converterWake_.notify_one();
    }
}

}  // namespace tilvex
