#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

#include "output_space.h"

namespace tilvex {
namespace {

constexpr std::array<int, 4> kStoppingSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// What a stopping signal's handler needs, in atomics it can read: the reserved output, and
// whether a write to it is in progress, on which thread.
std::atomic<int> cutFile{-1};
std::atomic<bool> stopping{false};
std::atomic<bool> writing{false};
std::atomic<pthread_t> writer{};
std::array<struct sigaction, kStoppingSignals.size()> previousActions{};
std::array<bool, kStoppingSignals.size()> handled{};

// The size the output had when its last write ended: with the space reserved beside the
// file, its size is always that of the bytes written.
void cutToWrittenSize(int file) {
    struct stat status {};
    // A cut that fails leaves the reserved blocks, and the bytes and size as they are.
    if (fstat(file, &status) == 0 && ftruncate(file, status.st_size) != 0) {
        return;
    }
}

extern "C" void cutAndStop(int signal) {
    stopping.store(true);
    // A write on another thread ends first; a later one never starts (GuardedSink::write).
    if (pthread_equal(writer.load(), pthread_self()) == 0) {
        while (writing.load()) {
        }
    }
    const int file = cutFile.load();
    if (file >= 0) {
        cutToWrittenSize(file);
    }
    // The handler gave the signal its default action back on entry (SA_RESETHAND): raised
    // again, it takes that action as soon as the handler returns.
    static_cast<void>(raise(signal));
}

void handleStoppingSignals() {
    struct sigaction action {};
    action.sa_handler = cutAndStop;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signal : kStoppingSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < kStoppingSignals.size(); ++i) {
        // A signal the program was started with ignored stays ignored.
        handled[i] = sigaction(kStoppingSignals[i], nullptr, &previousActions[i]) == 0 &&
                     previousActions[i].sa_handler != SIG_IGN && sigaction(kStoppingSignals[i], &action, nullptr) == 0;
    }
}

void restoreStoppingSignals() {
    for (std::size_t i = 0; i < kStoppingSignals.size(); ++i) {
        if (handled[i]) {
            sigaction(kStoppingSignals[i], &previousActions[i], nullptr);
            handled[i] = false;
        }
    }
}

bool isPlainFile(int file, off_t& size) {
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = status.st_size;
    return true;
}

}  // namespace

void OutputSpace::reserve(const FileHandle& input, const FileHandle& output, std::size_t inputTileBytes,
                          std::size_t outputTileBytes) {
    off_t inputSize = 0;
    off_t outputSize = 0;
    if (reserved() || !isPlainFile(input.descriptor(), inputSize) || !isPlainFile(output.descriptor(), outputSize) ||
        inputSize == 0) {
        return;
    }
    const auto tiles = (static_cast<std::size_t>(inputSize) + inputTileBytes - 1) / inputTileBytes;
    const auto finalSize = static_cast<off_t>(tiles * outputTileBytes);
    // The handlers are in place before anything is reserved, so that no signal finds blocks
    // reserved and nobody to give them back.
    cutFile.store(output.descriptor());
    handleStoppingSignals();
#ifdef FALLOC_FL_KEEP_SIZE
    if (fallocate(output.descriptor(), FALLOC_FL_KEEP_SIZE, 0, finalSize) == 0) {
        output_ = output.descriptor();
        return;
    }
#endif
    // Nothing reserved (a file system without the call, or without the room): as before.
    restoreStoppingSignals();
    cutFile.store(-1);
}

void OutputSpace::release() {
    if (!reserved()) {
        return;
    }
    cutToWrittenSize(output_);
    restoreStoppingSignals();
    cutFile.store(-1);
    output_ = -1;
}

bool GuardedSink::write(const std::uint8_t* bytes, std::size_t count) {
    writer.store(pthread_self());
    writing.store(true);
    if (stopping.load()) {
        // A stopping signal is cutting the file: its handler ends the process.
        writing.store(false);
        for (;;) {
            pause();
        }
    }
    const bool written = sink_.write(bytes, count);
    writing.store(false);
    return written;
}

}  // namespace tilvex
