// The threads of a long conversion: a reader fills the ring of read blocks from the source,
// the calling thread goes through the blocks in stream order and places their tiles in the
// ring of write chunks, and a writer writes the chunks in order to the sink. The calling
// thread converts the tiles itself, or hands them as pieces to converting threads, which
// take the pieces in turn; a chunk goes to the writer once every piece of it is converted,
// and a block back to the reader once every piece from it is. Counters under one lock hand
// the blocks, pieces and chunks round; each stage waits only for the one before or after it.
//
// The outcome is that of doing the same steps one after another: a write error stops the
// reading and the converting and is what is reported, even when a read further on failed; a
// read error is reported after every chunk before it has been written, and the last chunk,
// written after the read error, cannot turn it into a write error.
#pragma once

#include <array>
#include <atomic>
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

    // Starts the writer, the reader and up to `converters` converting threads (none: the
    // calling thread converts); false, with no thread left running, when the system gives no
    // thread for the writer or the reader. With `whenSlowest`, the converting threads start
    // only once the calling thread has shown that converting is the slowest stage: over
    // kProbedBlocks blocks, once both rings have had time to fill, it never waited for the
    // reader or the writer.
    bool start(std::size_t converters, bool whenSlowest);

    // The converting threads that started.
    std::size_t convertingThreads() const { return converterCount_; }

    // Goes through the blocks on the calling thread until the input ends or an error ends the
    // conversion; every thread has ended when it returns.
    ConversionOutcome run();

    std::uint8_t* chunk() override;
    void convert(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) override;
    bool submit(std::size_t count) override;

private:
    using BlockFill = StreamConverter::BlockFill;
    using AfterBlock = StreamConverter::AfterBlock;

    struct ChunkTicket {
        std::size_t count;
        bool afterReadError;  // the last chunk, written after a read error: its failure is not reported
    };

    // Tiles to convert: from a block (none for the short last tile) into a chunk.
    struct Piece {
        const std::uint8_t* bytes;
        std::size_t count;
        std::uint8_t* out;
        std::size_t block;
        std::size_t chunk;
    };
    static constexpr std::size_t kNoBlock = ~std::size_t{0};
    static constexpr std::size_t kProbeFrom = 2 * StreamConverter::kRingChunks;
    static constexpr std::size_t kProbedBlocks = 16;
    static constexpr std::size_t kRingPieces = 64;

    struct ConverterSeat {
        StreamPipeline* pipeline;
        std::size_t number;  // which pixels of the converter it uses
    };

    void placePiece(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);
    void touchBuffers();
    void startConverters();
    void probeAfter(std::size_t index);
    void countWait(std::size_t block, bool ready);
    ConversionOutcome convertBlocks();
    bool takeBlock(std::size_t index, BlockFill& fill);
    void releaseBlock(std::size_t index);
    // Whom a change under the lock concerns.
    struct Wakes {
        bool writer = false;
        bool reader = false;
    };
    Wakes passOnFinished();
    template <typename Ready>
    static void waitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& wake, Ready ready);
    void wake(Wakes wakes);
    void stopAll();
    void readBlocks();
    void convertPieces(std::size_t number);
    void writeChunks();

    StreamConverter& converter_;
    ByteSource& source_;
    ByteSink& sink_;
    detail::WorkerThread reader_;
    detail::WorkerThread writer_;
    std::array<detail::WorkerThread, kMaxConvertingWorkers> converters_;
    std::array<ConverterSeat, kMaxConvertingWorkers> seats_{};
    std::size_t converterCount_ = 0;
    std::size_t convertersWanted_ = 0;
    bool converterProbe_ = false;   // the converting threads wait for the probe
    std::size_t plannerWaits_ = 0;  // how often the calling thread waited, within the probe
    std::size_t currentBlock_ = 0;  // the calling thread's

    std::mutex lock_;
    std::condition_variable readerWake_;
    std::condition_variable plannerWake_;
    std::condition_variable convertersWake_;
    std::condition_variable writerWake_;
    // Blocks, pieces and chunks are counted from the start of the stream; number i is in ring
    // slot i % ring size. The counters and flags that a thread waits on are changed under the
    // lock, and atomic, so that a thread may watch them for a moment before it sleeps.
    std::atomic<std::size_t> blocksFilled_{1};    // by the reader (the first by the calling thread)
    std::size_t blocksPlaced_ = 0;                // by the calling thread: every piece of them is known
    std::atomic<std::size_t> blocksReleased_{0};  // placed and converted, free for the reader again
    std::atomic<std::size_t> piecesPlaced_{0};
    std::atomic<std::size_t> piecesTaken_{0};   // by the converting threads
    std::atomic<std::size_t> chunksClosed_{0};  // by the calling thread: every piece of them is known
    std::atomic<std::size_t> chunksReady_{0};   // closed and converted, for the writer
    std::atomic<std::size_t> chunksWritten_{0};
    std::array<std::size_t, StreamConverter::kRingBlocks> blockPieces_{};  // pieces not yet converted
    std::array<std::size_t, StreamConverter::kRingChunks> chunkPieces_{};
    std::array<BlockFill, StreamConverter::kRingBlocks> fills_{};
    std::array<ChunkTicket, StreamConverter::kRingChunks> tickets_{};
    std::array<Piece, kRingPieces> pieces_{};
    std::atomic<bool> stopReading_{false};
    std::atomic<bool> stopConverting_{false};
    std::atomic<bool> noMoreChunks_{false};
    std::atomic<bool> writerStopped_{false};  // a write failed, so the writer writes nothing more
    bool writeFailed_ = false;                // ... and it was not the last chunk after a read error
    bool afterReadError_ = false;             // the calling thread's: the next chunk follows a read error
};

}  // namespace tilvex
