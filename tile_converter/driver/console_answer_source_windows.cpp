#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "console_answer_source.h"

namespace tilvex {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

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
    console_ = handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
    if (console_) {
        // The C runtime then reads the console with its wide API.
        _setmode(_fileno(stream), _O_U16TEXT);
    }
}

void ConsoleAnswerSource::readCharacter() {
    pendingLength_ = 0;
    pendingNext_ = 0;
    const wint_t unit = std::fgetwc(stream_);
    if (unit == WEOF) {
        return;
    }
    char32_t code = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        const wint_t low = std::fgetwc(stream_);
        if (low >= 0xDC00 && low < 0xE000) {
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else {
            if (low != WEOF) {
                std::ungetwc(low, stream_);
            }
            code = kReplacementCharacter;
        }
    } else if (unit >= 0xDC00 && unit < 0xE000) {
        code = kReplacementCharacter;
    }
    pendingLength_ = encodeUtf8(code, pending_);
}

int ConsoleAnswerSource::get() {
    if (!console_) {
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
    if (c == EOF) {
        return;
    }
    if (console_) {
        --pendingNext_;
    } else {
        std::ungetc(c, stream_);
    }
}

}  // namespace tilvex
