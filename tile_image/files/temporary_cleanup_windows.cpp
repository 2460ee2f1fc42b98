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

// Removes every name still held, then ends the program as the signal's default would.
extern "C" void removeTemporariesAndStop(int signal) {
    for (TemporarySlot& slot : temporaries) {
        if (slot.armed.load()) {
            _wunlink(slot.name);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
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
            std::signal(SIGINT, removeTemporariesAndStop);
            std::signal(SIGTERM, removeTemporariesAndStop);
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

StoppingSignalsHeld::StoppingSignalsHeld() = default;
StoppingSignalsHeld::~StoppingSignalsHeld() = default;

}  // namespace tile_image
