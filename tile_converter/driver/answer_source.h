// Where the dialogue reads its answers: standard input as a stream of bytes, and on a
// Windows console the typed text as UTF-8, so that a file name in any script opens.
#pragma once

#include "item_scanning.h"

#ifdef _WIN32
#include "console_answer_source.h"

namespace tilvex {
using AnswerSource = ConsoleAnswerSource;
}
#else
namespace tilvex {
using AnswerSource = StreamSource;
}
#endif
