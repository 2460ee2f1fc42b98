/*
 * Counts the processors in the process's affinity mask and wraps one POSIX thread: start keeps the
 * function and its context in the object, run calls them on the new thread, and join waits for it
 * to end.
 */
#include "worker_thread.h"

#ifdef _WIN32
#include <windows.h>

#include <bitset>
#else
#include <sched.h>
#endif

namespace tilvex::detail {

std::size_t usableProcessors() {
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
        return 1;
    }
    const std::size_t count = std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const auto count = static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return count > 0 ? count : 1;
}

void* WorkerThread::run(void* self) {
    const auto* worker = static_cast<const WorkerThread*>(self);
    worker->work_(worker->context_);
    return nullptr;
}

bool WorkerThread::start(Work work, void* context) {
    // A thread left from an earlier start is waited for first: it reads work_ and context_, and
    // its handle in thread_ is about to be overwritten.
    join();
    work_ = work;
    context_ = context;
    started_ = pthread_create(&thread_, nullptr, run, this) == 0;
    return started_;
}

void WorkerThread::join() {
    if (started_) {
        pthread_join(thread_, nullptr);
        started_ = false;
    }
}

}  // namespace tilvex::detail
