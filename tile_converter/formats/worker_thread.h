// A thread that runs one function and is joined by its owner: the reading, converting and
// writing stages of a long conversion. Starting one can fail (the system may have no thread to give), which
// the caller learns from start and answers by doing the work itself; nothing is thrown.
// POSIX threads, which Linux and the MinGW-w64 build (its posix thread model) both provide.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace tilvex::detail {

// The processors this process may run on (its affinity), at least 1.
std::size_t usableProcessors();

class WorkerThread {
public:
    using Work = void (*)(void* context);

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { join(); }

    // Runs `work(context)` on a new thread; false when no thread could be started.
    bool start(Work work, void* context);

    // Waits for the thread to end; nothing when none was started or it was joined already.
    void join();

private:
    static void* run(void* self);

    pthread_t thread_{};
    Work work_ = nullptr;
    void* context_ = nullptr;
    bool started_ = false;
};

}  // namespace tilvex::detail
