// Answers from a Windows console arrive as UTF-16 and are handed on as UTF-8 bytes; from
// a file or a pipe, the bytes are handed on as they are. The console is read with the
// console API itself, so the text typed arrives whatever the console code page.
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
    bool readConsoleLine();
    int nextUnit();
    void readCharacter();

    std::FILE* stream_;
    void* console_ = nullptr;  // the console input handle, when the stream is a console
    bool ended_ = false;
    wchar_t line_[512] = {};  // the UTF-16 units of the console line being read
    int lineLength_ = 0;
    int lineNext_ = 0;
    unsigned char pending_[4] = {};  // the UTF-8 bytes of the last character read
    int pendingLength_ = 0;
    int pendingNext_ = 0;
};

}  // namespace tilvex
