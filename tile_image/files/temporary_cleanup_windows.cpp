#include <atomic>
#include <cerrno>
#include <csignal>
#include <cwchar>

#include "files/temporary_cleanup.h"

namespace tile_image {
namespace {

// A temporary's name, read by the handler only while `armed` is set: the name is written
// before the flag is set, and the flag cleared before the slot is used again.
struct TemporarySlot {
    wchar_t name[32768];
    std::atomic<bool> armed;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");

TemporarySlot temporaries[kTemporariesAtOnce];
bool handlersInstalled = false;

// How many StoppingSignalsHeld live, and the signal that came meanwhile (0 for none). The
// console's SIGINT is handled on a thread of its own, so both are atomic: whichever of the
// handler and the last StoppingSignalsHeld takes the pending signal acts on it.
std::atomic<int> holds{0};
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads them");

// Removes every name still held, then ends the program as the signal's default would.
void removeTemporariesAndStop(int signal) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.armed.load()) {
            _wunlink(slot.name);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Acts on the signal at once, or keeps it for when the signals are no longer held.
extern "C" void onStoppingSignal(int signal) {
    pending.store(signal);
    if (holds.load() > 0) {
        std::signal(signal, onStoppingSignal);  // the system put back the default
        return;
    }
    const int due = pending.exchange(0);
    if (due != 0) {
        removeTemporariesAndStop(due);
    }
}

}  // namespace

int removeOnSignal(const SystemChar* name) {
    for (int slot = 0; slot < kTemporariesAtOnce; ++slot) {
        TemporarySlot& candidate = temporaries[slot];
        if (candidate.armed.load()) {
            continue;
        }
        std::wcsncpy(candidate.name, name, sizeof candidate.name / sizeof candidate.name[0] - 1);
        candidate.name[sizeof candidate.name / sizeof candidate.name[0] - 1] = L'\0';
        candidate.armed.store(true);
        if (!handlersInstalled) {
            std::signal(SIGINT, onStoppingSignal);
            std::signal(SIGTERM, onStoppingSignal);
            handlersInstalled = true;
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

StoppingSignalsHeld::StoppingSignalsHeld() { holds.fetch_add(1); }

StoppingSignalsHeld::~StoppingSignalsHeld() {
    if (holds.fetch_sub(1) == 1) {
        const int due = pending.exchange(0);
        if (due != 0) {
            removeTemporariesAndStop(due);
        }
    }
}

}  // namespace tile_image
