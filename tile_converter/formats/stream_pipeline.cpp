#include "stream_pipeline.h"

#include <algorithm>

namespace tilvex {
namespace {

constexpr std::size_t kBlocks = StreamConverter::kRingBlocks;
constexpr std::size_t kChunks = StreamConverter::kRingChunks;

// How long a thread watches for what it waits for before it sleeps: a hand-over often comes
// within microseconds, and sleeping and being woken cost more than that.
constexpr int kWatchRounds = 2000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

template <typename Ready>
void StreamPipeline::waitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, Ready ready) {
    if (ready()) {
        return;
    }
    hold.unlock();
    for (int round = 0; round < kWatchRounds && !ready(); ++round) {
        relax();
    }
    hold.lock();
    wake.wait(hold, ready);
}

StreamPipeline::StreamPipeline(StreamConverter& converter, ByteSource& source, ByteSink& sink, BlockFill first)
    : converter_(converter), source_(source), sink_(sink) {
    fills_[0] = first;
}

// The read blocks after the first and the write chunks are faulted in at once: the
// pipeline's memory is then the same for every input it runs on, rather than growing until
// the stream first reaches the last block and chunk.
void StreamPipeline::touchBuffers() {
    constexpr std::size_t kPage = 4096;
    for (std::size_t block = 1; block < kBlocks; ++block) {
        auto& bytes = converter_.blocks_[block].bytes;
        for (std::size_t at = 0; at < bytes.size(); at += kPage) {
            bytes[at] = 0;
        }
    }
    for (auto& chunk : converter_.chunks_) {
        for (std::size_t at = 0; at < chunk.bytes.size(); at += kPage) {
            chunk.bytes[at] = 0;
        }
    }
}

bool StreamPipeline::start(std::size_t converters, bool whenSlowest) {
    touchBuffers();
    if (!writer_.start([](void* self) { static_cast<StreamPipeline*>(self)->writeChunks(); }, this)) {
        return false;
    }
    if (!reader_.start([](void* self) { static_cast<StreamPipeline*>(self)->readBlocks(); }, this)) {
        stopAll();
        return false;
    }
    convertersWanted_ = converters;
    converterProbe_ = whenSlowest && converters > 0;
    if (!converterProbe_) {
        startConverters();
    }
    return true;
}

// As many converting threads as the system gives, up to those wanted; with none, the calling
// thread converts.
void StreamPipeline::startConverters() {
    for (; converterCount_ < convertersWanted_; ++converterCount_) {
        seats_[converterCount_] = {this, converterCount_};
        const auto work = [](void* seat) {
            const auto* taken = static_cast<const ConverterSeat*>(seat);
            taken->pipeline->convertPieces(taken->number);
        };
        if (!converters_[converterCount_].start(work, &seats_[converterCount_])) {
            break;
        }
    }
}

// After block `index`: the converting threads start when the calling thread, converting on
// its own, has not waited once over the probed blocks.
void StreamPipeline::probeAfter(std::size_t index) {
    if (!converterProbe_ || index + 1 < kProbeFrom + kProbedBlocks) {
        return;
    }
    converterProbe_ = false;
    if (plannerWaits_ == 0) {
        startConverters();
    }
}

ConversionOutcome StreamPipeline::run() {
    const ConversionOutcome outcome = convertBlocks();
    stopAll();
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
        probeAfter(index);
        if (fill.next == AfterBlock::ReadFailed) {
            afterReadError_ = true;
            static_cast<void>(converter_.submitPending(*this));
            return ConversionOutcome::ReadFailed;
        }
        if (fill.next == AfterBlock::End) {
            currentBlock_ = kNoBlock;
            return converter_.finishStream(*this) ? ConversionOutcome::Converted : ConversionOutcome::WriteFailed;
        }
    }
}

// Waits for block `index`; false when writing failed first, which ends the conversion.
bool StreamPipeline::takeBlock(std::size_t index, BlockFill& fill) {
    std::unique_lock<std::mutex> hold(lock_);
    const auto ready = [&] { return blocksFilled_ > index || writerStopped_; };
    countWait(index, ready());
    waitFor(hold, plannerWake_, ready);
    if (writerStopped_) {
        return false;
    }
    fill = fills_[index % kBlocks];
    currentBlock_ = index;
    return true;
}

void StreamPipeline::countWait(std::size_t block, bool ready) {
    if (!ready && converterProbe_ && block >= kProbeFrom) {
        ++plannerWaits_;
    }
}

// Every piece of block `index` is known: once they are converted, the reader may fill it again.
void StreamPipeline::releaseBlock(std::size_t index) {
    Wakes wakes{};
    {
        const std::lock_guard<std::mutex> hold(lock_);
        blocksPlaced_ = index + 1;
        wakes = passOnFinished();
    }
    wake(wakes);
}

// Under the lock: hands on, in order, the chunks and blocks whose pieces are all converted,
// and says whom that concerns.
StreamPipeline::Wakes StreamPipeline::passOnFinished() {
    Wakes wakes{};
    while (chunksReady_ < chunksClosed_ && chunkPieces_[chunksReady_ % kChunks] == 0) {
        ++chunksReady_;
        wakes.writer = true;
    }
    while (blocksReleased_ < blocksPlaced_ && blockPieces_[blocksReleased_ % kBlocks] == 0) {
        ++blocksReleased_;
        wakes.reader = true;
    }
    return wakes;
}

// After the lock is let go, so that a thread woken does not wait for it at once.
void StreamPipeline::wake(Wakes wakes) {
    if (wakes.writer) {
        writerWake_.notify_one();
    }
    if (wakes.reader) {
        readerWake_.notify_one();
    }
}

void StreamPipeline::stopAll() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopReading_ = true;
        stopConverting_ = true;
        readerWake_.notify_one();
        convertersWake_.notify_all();
    }
    // The converting threads finish the pieces placed before they end, which makes every
    // closed chunk ready; the writer then writes those and ends.
    for (std::size_t i = 0; i < converterCount_; ++i) {
        converters_[i].join();
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        noMoreChunks_ = true;
        writerWake_.notify_one();
    }
    // A read in progress ends before the reader does: the source is not touched afterwards.
    reader_.join();
    writer_.join();
}

std::uint8_t* StreamPipeline::chunk() { return converter_.chunks_[chunksClosed_ % kChunks].bytes.data(); }

// The tiles for a chunk from a block go to the converting threads as one part for each
// thread, so that they convert one chunk together rather than a chunk each: the rings then
// need hold no more chunks for them all to run at once.
void StreamPipeline::convert(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    if (converterCount_ == 0) {
        converter_.convertTiles(bytes, count, out, converter_.pixels_[0]);
        return;
    }
    const std::size_t inSize = converter_.input_.tileBytes();
    const std::size_t outSize = converter_.output_.tileBytes();
    const std::size_t part = (count + converterCount_ - 1) / converterCount_;
    for (std::size_t done = 0; done < count; done += part) {
        placePiece(bytes + done * inSize, std::min(part, count - done), out + done * outSize);
    }
}

void StreamPipeline::placePiece(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    {
        std::unique_lock<std::mutex> hold(lock_);
        waitFor(hold, plannerWake_, [&] { return writerStopped_ || piecesPlaced_ - piecesTaken_ < kRingPieces; });
        if (writerStopped_) {
            return;  // nothing more is written: the next hand-over reports it
        }
        pieces_[piecesPlaced_++ % kRingPieces] = {bytes, count, out, currentBlock_, chunksClosed_};
        if (currentBlock_ != kNoBlock) {
            ++blockPieces_[currentBlock_ % kBlocks];
        }
        ++chunkPieces_[chunksClosed_ % kChunks];
    }
    convertersWake_.notify_one();
}

// Closes the chunk, which goes to the writer once its pieces are converted, and waits until
// the next one is free.
bool StreamPipeline::submit(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    tickets_[chunksClosed_ % kChunks] = {count, afterReadError_};
    ++chunksClosed_;
    const Wakes wakes = passOnFinished();
    hold.unlock();
    wake(wakes);
    hold.lock();
    const auto free = [&] { return writerStopped_ || chunksClosed_ - chunksWritten_ < kChunks; };
    countWait(currentBlock_, free());
    waitFor(hold, plannerWake_, free);
    return !writerStopped_;
}

void StreamPipeline::readBlocks() {
    for (std::size_t index = 1;; ++index) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            waitFor(hold, readerWake_, [&] { return stopReading_ || index - blocksReleased_ < kBlocks; });
            if (stopReading_) {
                return;
            }
        }
        const BlockFill fill = StreamConverter::readOnce(source_, converter_.blocks_[index % kBlocks].received(),
                                                         converter_.readBlockBytes_);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            fills_[index % kBlocks] = fill;
            blocksFilled_ = index + 1;
        }
        plannerWake_.notify_one();
        if (fill.next != AfterBlock::More) {
            return;
        }
    }
}

void StreamPipeline::convertPieces(std::size_t number) {
    StreamConverter::BatchPixels& pixels = converter_.pixels_[number];
    for (;;) {
        Piece piece{};
        bool wanted = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            waitFor(hold, convertersWake_, [&] { return piecesTaken_ < piecesPlaced_ || stopConverting_; });
            if (piecesTaken_ == piecesPlaced_) {
                return;
            }
            piece = pieces_[piecesTaken_++ % kRingPieces];
            wanted = !writerStopped_;
        }
        plannerWake_.notify_one();
        if (wanted) {
            converter_.convertTiles(piece.bytes, piece.count, piece.out, pixels);
        }
        Wakes wakes{};
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (piece.block != kNoBlock) {
                --blockPieces_[piece.block % kBlocks];
            }
            --chunkPieces_[piece.chunk % kChunks];
            wakes = passOnFinished();
        }
        wake(wakes);
    }
}

void StreamPipeline::writeChunks() {
    for (std::size_t index = 0;; ++index) {
        ChunkTicket ticket{};
        {
            std::unique_lock<std::mutex> hold(lock_);
            waitFor(hold, writerWake_, [&] { return chunksReady_ > index || noMoreChunks_; });
            if (chunksReady_ <= index) {
                return;
            }
            ticket = tickets_[index % kChunks];
        }
        const bool written = sink_.write(converter_.chunks_[index % kChunks].bytes.data(), ticket.count);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (written) {
                chunksWritten_ = index + 1;
            } else {
                writerStopped_ = true;
                writeFailed_ = !ticket.afterReadError;
            }
        }
        plannerWake_.notify_one();
        if (!written) {
            return;
        }
    }
}

}  // namespace tilvex
