// Reading white-space separated items (a decimal number, a hexadecimal number, a word)
// from a text or a stream, the way the C library's formatted input reads "%d", "%x"
// and "%s", but alike on every platform and with overflow made visible.
//
// A source gives one character at a time (get() returns kEndOfInput at the end) and
// takes back the one character that stopped an item (unget), which then starts the
// next item, as the formatted input functions leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tilvex {

inline constexpr int kEndOfInput = EOF;

// Reads characters from a zero-terminated text; its end is the end of input.
class TextSource {
public:
    explicit TextSource(const char* text) : next_(text) {}
    int get() {
        if (*next_ == '\0') {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(*next_++);
    }
    void unget(int c) {
        if (c != kEndOfInput) {
            --next_;
        }
    }

private:
    const char* next_;
};

// Reads characters from a C stream; the character put back stays in the stream.
class StreamSource {
public:
    explicit StreamSource(std::FILE* stream) : stream_(stream) {}
    int get() { return std::getc(stream_); }
    void unget(int c) {
        if (c != kEndOfInput) {
            std::ungetc(c, stream_);
        }
    }

private:
    std::FILE* stream_;
};

constexpr bool isItemSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr int hexDigitValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Skips white space and gives the first character after it (kEndOfInput at the end).
template <class Source>
int skipItemSpace(Source& source) {
    int c = source.get();
    while (isItemSpace(c)) {
        c = source.get();
    }
    return c;
}

// Skips white space and an optional sign, telling whether it was a minus; gives the next
// character.
template <class Source>
int skipSpaceAndSign(Source& source, bool& negative) {
    int c = skipItemSpace(source);
    negative = c == '-';
    if (c == '-' || c == '+') {
        c = source.get();
    }
    return c;
}

struct ScannedHexNumber {
    bool found = false;
    std::uint32_t value = 0;  // 0xFFFFFFFF when the number does not fit in 32 bits
};

// "%x": optional sign, optional 0x or 0X, hexadecimal digits of either case. A minus
// sign negates in unsigned 32-bit arithmetic. A value too large for 32 bits, whatever
// its sign, is given as 0xFFFFFFFF, so that a range check rejects it.
template <class Source>
ScannedHexNumber scanHexNumber(Source& source) {
    ScannedHexNumber result;
    bool negative = false;
    int c = skipSpaceAndSign(source, negative);
    if (c == '0') {
        result.found = true;
        c = source.get();
        if (c == 'x' || c == 'X') {
            c = source.get();
        }
    }
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    for (int digit = hexDigitValue(c); digit >= 0; digit = hexDigitValue(c)) {
        result.found = true;
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFULL) {
            tooLarge = true;
            magnitude &= 0xFFFFFFFFULL;  // keeps the arithmetic bounded; the value is discarded
        }
        c = source.get();
    }
    source.unget(c);
    if (tooLarge) {
        result.value = 0xFFFFFFFFU;
    } else {
        const auto value = static_cast<std::uint32_t>(magnitude);
        result.value = negative ? 0U - value : value;
    }
    return result;
}

struct ScannedDecimalNumber {
    bool found = false;
    bool fits = true;  // false when the number lies outside the signed 32-bit range
    std::int32_t value = 0;
};

// "%d": optional sign and decimal digits. A number outside the signed 32-bit range is
// read to its end and reported as not fitting, instead of wrapping.
template <class Source>
ScannedDecimalNumber scanDecimalNumber(Source& source) {
    ScannedDecimalNumber result;
    bool negative = false;
    int c = skipSpaceAndSign(source, negative);
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    while (c >= '0' && c <= '9') {
        result.found = true;
        if (result.fits) {
            magnitude = magnitude * 10 + (c - '0');
            result.fits = magnitude <= limit;
        }
        c = source.get();
    }
    source.unget(c);
    if (result.found && result.fits) {
        result.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    }
    return result;
}

enum class ScannedWord { Read, EndOfInput, TooLong };

// "%s": the run of characters up to the next white space, stored zero-terminated in a
// buffer of `capacity` bytes. A longer run is read to its end and stored nowhere.
template <class Source>
ScannedWord scanWord(Source& source, char* buffer, std::size_t capacity) {
    int c = skipItemSpace(source);
    if (c == kEndOfInput) {
        return ScannedWord::EndOfInput;
    }
    std::size_t length = 0;
    bool tooLong = false;
    while (c != kEndOfInput && !isItemSpace(c)) {
        if (length + 1 < capacity) {
            buffer[length++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
        c = source.get();
    }
    source.unget(c);
    buffer[length] = '\0';
    return tooLong ? ScannedWord::TooLong : ScannedWord::Read;
}

}  // namespace tilvex
