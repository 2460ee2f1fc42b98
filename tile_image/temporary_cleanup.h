// The temporary file of an output, removed when the program is stopped by a signal before it
// could put the result in place (SIGINT, SIGTERM, SIGHUP and SIGPIPE; SIGINT and SIGTERM on
// Windows). One temporary at a time.
#pragma once

namespace tile_image {

#ifdef _WIN32
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif

// From now on a stopping signal removes `name` before the program ends as the signal asks.
void removeOnSignal(const SystemChar* name);

// The temporary is gone or in place: a signal no longer touches it.
void keepOnSignal();

}  // namespace tile_image
