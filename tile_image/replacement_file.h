// A file written beside the one it is to replace, and put in its place only once it is
// complete: a failure on the way leaves the old file as it was.
#pragma once

#include <cstdio>

namespace tile_image {

class ReplacementFile {
public:
    // Creates the new file beside `target` (a UTF-8 name); stream() is null when it could
    // not be created.
    explicit ReplacementFile(const char* target);
    // Removes the new file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    std::FILE* stream() const { return stream_; }

    // Closes the new file and puts it in the target's place; false when that failed (the
    // new file is then removed and the target left as it was).
    bool commit();

private:
    void discard();

    const char* target_;
    char name_[4096 + 16] = {};
    std::FILE* stream_ = nullptr;
};

}  // namespace tile_image
