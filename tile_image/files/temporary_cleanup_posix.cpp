#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "files/temporary_cleanup.h"

namespace tile_image {
namespace {

// Every signal that can be caught and whose default action ends the program. The faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left alone: after one the
// program's state cannot be trusted to name the temporary. Real-time signals are left alone
// too. SIGPOLL is SIGIO on Linux.
constexpr int kStoppingSignals[] = {SIGALRM, SIGHUP,    SIGINT,  SIGPIPE, SIGPOLL, SIGPROF, SIGQUIT,
                                    SIGTERM, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2};

// A temporary's name, read by the handler only while `armed` is set: the name is written
// before the flag is set, and the flag cleared before the slot is used again.
struct TemporarySlot {
    char name[4096 + 32];
    std::atomic<bool> armed;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

TemporarySlot temporaries[kTemporariesAtOnce];
bool handlersInstalled = false;

// Only async-signal-safe calls: every name still held is removed, and the signal, whose
// handler the system has already put back to the default, is raised again to end the program
// with it.
extern "C" void removeTemporariesAndStop(int signal) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.armed.load()) {
            unlink(slot.name);
        }
    }
    raise(signal);
}

void installHandlers() {
    for (const int signal : kStoppingSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;  // a signal the caller chose to ignore stays ignored
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndStop;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        for (const int other : kStoppingSignals) {
            sigaddset(&action.sa_mask, other);
        }
        sigaction(signal, &action, nullptr);
    }
    handlersInstalled = true;
}

}  // namespace

int removeOnSignal(const SystemChar* name) {
    for (int slot = 0; slot < kTemporariesAtOnce; ++slot) {
        TemporarySlot& candidate = temporaries[slot];
        if (candidate.armed.load()) {
            continue;
        }
        std::strncpy(candidate.name, name, sizeof candidate.name - 1);
        candidate.name[sizeof candidate.name - 1] = '\0';
        candidate.armed.store(true);
        if (!handlersInstalled) {
            installHandlers();
        }
        return slot;
    }
    errno = EMFILE;
    return -1;
}

void keepOnSignal(int slot) {
    if (slot >= 0 && slot < kTemporariesAtOnce) {
        temporaries[slot].armed.store(false);
    }
}

StoppingSignalsHeld::StoppingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kStoppingSignals) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

StoppingSignalsHeld::~StoppingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tile_image
