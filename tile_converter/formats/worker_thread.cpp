#include "worker_thread.h"

namespace tilvex::detail {

void* WorkerThread::run(void* self) {
    const auto* worker = static_cast<const WorkerThread*>(self);
    worker->work_(worker->context_);
    return nullptr;
}

bool WorkerThread::start(Work work, void* context) {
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
