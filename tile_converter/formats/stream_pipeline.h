// The threads of a long conversion: a reader fills the ring of read blocks from the source,
// the calling thread converts each block in stream order into the ring of write chunks, and
// a writer writes the chunks in order to the sink. Counters under one lock hand the blocks
// and chunks round; each stage waits only for the one before or after it.
//
// The outcome is that of doing the same steps one after another: a write error stops the
// reading and is what is reported, even when a read further on failed; a read error is
// reported after every chunk before it has been written, and the last chunk, written after
// the read error, cannot turn it into a write error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "tilvex/tiles.h"
#include "worker_thread.h"

namespace tilvex {

class StreamPipeline final : public StreamConverter::ChunkOutlet {
public:
    // The first block of `converter` holds `first`, read on the calling thread.
    StreamPipeline(StreamConverter& converter, ByteSource& source, ByteSink& sink, StreamConverter::BlockFill first);

    // Starts the writer and the reader; false, with no thread left running, when the system
    // gives no thread for either.
    bool start();

    // Converts on the calling thread until the input ends or an error ends the conversion;
    // both threads have ended when it returns.
    ConversionOutcome run();

    std::uint8_t* chunk() override;
    bool submit(std::size_t count) override;

private:
    using BlockFill = StreamConverter::BlockFill;
    using AfterBlock = StreamConverter::AfterBlock;

    struct ChunkTicket {
        std::size_t count;
        bool afterReadError;  // the last chunk, written after a read error: its failure is not reported
    };

    void touchChunks();
    ConversionOutcome convertBlocks();
    bool takeBlock(std::size_t index, BlockFill& fill);
    void releaseBlock(std::size_t index);
    void stopBoth();
    void readBlocks();
    void writeChunks();

    StreamConverter& converter_;
    ByteSource& source_;
    ByteSink& sink_;
    detail::WorkerThread reader_;
    detail::WorkerThread writer_;

    std::mutex lock_;
    std::condition_variable readerWake_;
    std::condition_variable converterWake_;
    std::condition_variable writerWake_;
    // Blocks and chunks are counted from the start of the stream; number i is in ring slot
    // i % ring size.
    std::size_t blocksFilled_ = 1;    // by the reader (the first by the calling thread)
    std::size_t blocksReleased_ = 0;  // by the converter, free for the reader again
    std::size_t chunksSubmitted_ = 0;
    std::size_t chunksWritten_ = 0;
    BlockFill fills_[StreamConverter::kRingBlocks]{};
    ChunkTicket tickets_[StreamConverter::kRingChunks]{};
    bool stopReading_ = false;
    bool noMoreChunks_ = false;
    bool writerStopped_ = false;   // a write failed, so the writer writes nothing more
    bool writeFailed_ = false;     // ... and it was not the last chunk after a read error
    bool afterReadError_ = false;  // the converter's: the next chunk follows a read error
};

}  // namespace tilvex
