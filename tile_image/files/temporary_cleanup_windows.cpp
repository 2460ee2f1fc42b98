#include <csignal>
#include <cwchar>

#include "files/temporary_cleanup.h"

namespace tile_image {
namespace {

wchar_t temporaryName[32768];
volatile std::sig_atomic_t temporaryArmed = 0;
bool handlersInstalled = false;

// Removes the name, then ends the program as the signal's default would.
extern "C" void removeTemporaryAndStop(int signal) {
    if (temporaryArmed != 0) {
        _wunlink(temporaryName);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void removeOnSignal(const SystemChar* name) {
    temporaryArmed = 0;
    std::wcsncpy(temporaryName, name, sizeof temporaryName / sizeof temporaryName[0] - 1);
    temporaryArmed = 1;
    if (!handlersInstalled) {
        std::signal(SIGINT, removeTemporaryAndStop);
        std::signal(SIGTERM, removeTemporaryAndStop);
        handlersInstalled = true;
    }
}

void keepOnSignal() { temporaryArmed = 0; }

StoppingSignalsHeld::StoppingSignalsHeld() = default;
StoppingSignalsHeld::~StoppingSignalsHeld() = default;

}  // namespace tile_image
