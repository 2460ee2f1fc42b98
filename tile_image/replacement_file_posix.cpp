/*
 * Creates the new file with mkstemp beside the target, so that both lie in the same directory and
 * commit can put it in place with a single rename. A null stream_ means that nothing is open and
 * an empty name_ that there is nothing to delete, which lets discard run after any outcome. Once
 * commit was called the stream is closed, so all writing has to be done before it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "replacement_file.h"

namespace tile_image {

ReplacementFile::ReplacementFile(const char* target) : target_(target) {
    // 7 characters for ".XXXXXX" and one for the zero byte.
    if (std::strlen(target) + 8 > sizeof name_) {
        return;
    }
    std::snprintf(name_, sizeof name_, "%s.XXXXXX", target);
    const int descriptor = mkstemp(name_);
    if (descriptor < 0) {
        name_[0] = '\0';
        return;
    }
    // The permissions of the file it replaces, or those a new file gets.
    struct stat existing {};
    // mkstemp gives the file access for its owner only, which would otherwise carry over to the
    // target.
    if (stat(target, &existing) == 0) {
        fchmod(descriptor, existing.st_mode & 07777);
    } else {
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022
        // the file gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    stream_ = fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        // Without a stream nothing else would close the descriptor.
        close(descriptor);
        discard();
    }
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (name_[0] != '\0') {
        unlink(name_);
        name_[0] = '\0';
    }
}

bool ReplacementFile::commit() {
    if (stream_ == nullptr) {
        return false;
    }
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // Closed even if the flush failed. Closing can itself report a failed write, so its result
    // counts too.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed || std::rename(name_, target_) != 0) {
        discard();
        return false;
    }
    // The name is now gone, and clearing it keeps the destructor from deleting anything.
    name_[0] = '\0';
    return true;
}

}  // namespace tile_image
