// The temporary file of an output, removed when the program is stopped by a signal before it
// could put the result in place (SIGINT, SIGTERM, SIGHUP and SIGPIPE; SIGINT and SIGTERM on
// Windows). One temporary at a time.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace tile_image {

#ifdef _WIN32
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif

// Holds the stopping signals back while it lives, so that a temporary created meanwhile is
// known to the handler (removeOnSignal) before a signal can end the program; one that came
// meanwhile is acted on when it ends. Does nothing where signals are not held back (Windows).
class StoppingSignalsHeld {
public:
    StoppingSignalsHeld();
    ~StoppingSignalsHeld();
    StoppingSignalsHeld(const StoppingSignalsHeld&) = delete;
    StoppingSignalsHeld& operator=(const StoppingSignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;  // the signal mask it restores
#endif
};

// From now on a stopping signal removes `name` before the program ends as the signal asks.
void removeOnSignal(const SystemChar* name);

// The temporary is gone or in place: a signal no longer touches it.
void keepOnSignal();

}  // namespace tile_image
