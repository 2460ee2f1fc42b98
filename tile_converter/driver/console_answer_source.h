// Answers from a Windows console arrive as UTF-16 and are handed on as UTF-8 bytes; from
// a file or a pipe, the bytes are handed on as they are.
#pragma once

#include <cstdio>

namespace tilvex {

class ConsoleAnswerSource {
public:
    explicit ConsoleAnswerSource(std::FILE* stream);
    int get();
    // Takes back the byte that get() gave last.
    void unget(int c);

private:
    void readCharacter();

    std::FILE* stream_;
    bool console_ = false;
    unsigned char pending_[4] = {};  // the UTF-8 bytes of the last character read
    int pendingLength_ = 0;
    int pendingNext_ = 0;
};

}  // namespace tilvex
