// The temporary files of the outputs, each removed when the program is stopped by a signal
// before it could put that result in place: every signal that can be caught and whose default
// action ends the program (SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGPOLL, SIGPROF, SIGQUIT, SIGTERM,
// SIGVTALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2; SIGINT and SIGTERM on Windows). The signal is
// then raised again, so that the program ends with the status the signal gives; one that the
// caller ignored stays ignored. Up to kTemporariesAtOnce temporaries are held at once, in slots of fixed size:
// the handler allocates nothing and calls only what a signal handler may call.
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
// known to the handler (removeOnSignal) before a signal can end the program, and so that
// several outputs are put in place as one step; one that came meanwhile is acted on when it
// ends, with its usual effect. On Windows the handler keeps a signal that comes meanwhile
// and the last of these acts on it.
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

// Enough for every output of the command with the most (split: tiles, map, attributes and
// palette).
constexpr int kTemporariesAtOnce = 4;

// From now on a stopping signal removes `name` before the program ends as the signal asks.
// Gives the slot that holds it, or -1 (errno EMFILE) when every slot holds a temporary.
int removeOnSignal(const SystemChar* name);

// The temporary of `slot` (a value removeOnSignal gave, or -1 for none) is gone or in place:
// a signal no longer touches it, and the slot is free again.
void keepOnSignal(int slot);

}  // namespace tile_image
