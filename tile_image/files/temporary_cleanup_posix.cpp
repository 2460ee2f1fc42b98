#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

char temporaryName[4096 + 32];
volatile sig_atomic_t temporaryArmed = 0;
bool handlersInstalled = false;

// Only async-signal-safe calls: the name is removed, and the signal, whose handler the
// system has already put back to the default, is raised again to end the program with it.
extern "C" void removeTemporaryAndStop(int signal) {
    if (temporaryArmed != 0) {
        unlink(temporaryName);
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
        action.sa_handler = removeTemporaryAndStop;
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

void removeOnSignal(const SystemChar* name) {
    temporaryArmed = 0;
    std::strncpy(temporaryName, name, sizeof temporaryName - 1);
    temporaryArmed = 1;
    if (!handlersInstalled) {
        installHandlers();
    }
}

void keepOnSignal() { temporaryArmed = 0; }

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
