/*
 * Feeds bytes to the dialogue through two buffers: get() drains the UTF-8 bytes of one character,
 * readCharacter() refills them from UTF-16 units, and readConsoleLine() refills the units when a
 * line runs out. A stream that is not a console bypasses both and goes through the C runtime. A
 * character buffer still empty after a refill is how the end of the input reaches get().
 */
#include <io.h>
#include <windows.h>

#include "console_answer_source.h"

namespace tilvex {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Gives the number of bytes written, 1 to 4; 0xE9 becomes 0xC3 0xA9.
int encodeUtf8(char32_t code, unsigned char (&bytes)[4]) {
    if (code < 0x80) {
        bytes[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace

ConsoleAnswerSource::ConsoleAnswerSource(std::FILE* stream) : stream_(stream) {
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // GetConsoleMode succeeds only on a console handle, so a file or a pipe leaves console_ null.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
        console_ = handle;
    }
}

// Reads what the user typed, a line at a time, as UTF-16. A line that begins with Ctrl+Z,
// or a failed read, is the end of the input, as for the C runtime.
bool ConsoleAnswerSource::readConsoleLine() {
    DWORD read = 0;
    const DWORD capacity = sizeof line_ / sizeof line_[0];
    // ended_ is tested first: once the input has ended, no later call waits for the user again.
    if (ended_ || ReadConsoleW(static_cast<HANDLE>(console_), line_, capacity, &read, nullptr) == 0 || read == 0 ||
        line_[0] == 0x1A) {
        ended_ = true;
        return false;
    }
    lineLength_ = static_cast<int>(read);
    lineNext_ = 0;
    return true;
}

// The next UTF-16 unit typed, or -1 at the end of the input.
int ConsoleAnswerSource::nextUnit() {
    if (lineNext_ == lineLength_ && !readConsoleLine()) {
        return -1;
    }
    return line_[lineNext_++];
}

void ConsoleAnswerSource::readCharacter() {
    pendingLength_ = 0;
    pendingNext_ = 0;
    const int unit = nextUnit();
    if (unit < 0) {
        return;
    }
    char32_t code = static_cast<char32_t>(unit);
    // The low half may come from the next console read. 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600; a missing low half gives the replacement character.
    if (unit >= 0xD800 && unit < 0xDC00) {
        const int low = nextUnit();
        code = (low >= 0xDC00 && low < 0xE000)
                   ? 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00)
                   : kReplacementCharacter;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
        code = kReplacementCharacter;
    }
    pendingLength_ = encodeUtf8(code, pending_);
}

int ConsoleAnswerSource::get() {
    if (console_ == nullptr) {
        return std::getc(stream_);
    }
    if (pendingNext_ == pendingLength_) {
        readCharacter();
        if (pendingLength_ == 0) {
            return EOF;
        }
    }
    return pending_[pendingNext_++];
}

void ConsoleAnswerSource::unget(int c) {
    // After the end nothing is pending, and stepping back would make the index negative.
    if (c == EOF) {
        return;
    }
    // The byte is still in pending_ until the next refill, so stepping back is enough.
    if (console_ != nullptr) {
        --pendingNext_;
    } else {
        std::ungetc(c, stream_);
    }
}

}  // namespace tilvex
