// What the fuzzers share: failing a property, and working in a private folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline void require(bool property) {
    if (!property) {
        std::abort();
    }
}

// Creates a private folder under $TMPDIR (or /tmp) and makes it the working folder.
inline void enterNewFolder(const char* prefix) {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr ? temporary : "/tmp") + "/" + prefix + "-XXXXXX";
    require(mkdtemp(folder.data()) != nullptr && chdir(folder.c_str()) == 0);
}

// Everything written to a stream so far.
inline std::string readAll(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace fuzz
