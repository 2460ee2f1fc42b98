// The temporary file of an output, removed when the program is stopped by a signal before it
// could put the result in place: every signal that can be caught and whose default action ends
// the program (SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGPOLL, SIGPROF, SIGQUIT, SIGTERM, SIGVTALRM,
// SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2; SIGINT and SIGTERM on Windows). The signal is then raised
// again, so that the program ends with the status the signal gives; one that the caller ignored
// stays ignored. One temporary at a time.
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
