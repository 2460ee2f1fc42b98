#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_files.h"

namespace tilvex {
namespace {

// A terminal that hung up: poll saw the hang-up, and the file is still a terminal or answers
// as a hung-up one does (the terminal requests fail with EIO). A pipe's writer closing is
// a hang-up too, but the pipe's normal end.
bool hungUpTerminal(int descriptor, short polled) {
    if ((polled & POLLHUP) == 0) {
        return false;
    }
    errno = 0;
    return isatty(descriptor) != 0 || errno == EIO;
}

}  // namespace

bool FileHandle::close() {
    if (descriptor_ < 0) {
        return true;
    }
    // The descriptor is gone after close() whatever it gives, an interruption included.
    const bool closed = ::close(release()) == 0;
    return closed;
}

// Without a pipe (no descriptor left) reads wait as they always did.
WriteFailure::WriteFailure() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
    }
}

WriteFailure::~WriteFailure() {
    if (wakeRead_ >= 0) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }
}

void WriteFailure::raise() {
    if (raised_.exchange(true) || wakeWrite_ < 0) {
        return;
    }
    const char wake = 1;
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
}

std::ptrdiff_t FileSource::read(std::uint8_t* bytes, std::size_t capacity) {
    // The input is read once poll finds it ready (bytes, its end or an error), so that the
    // read never waits; a raised write failure ends the wait, and wins over a ready input.
    // Where poll itself fails, the read waits as a plain read does.
    pollfd watched[2] = {{file_.descriptor(), POLLIN, 0}, {writeFailure_.wakeRead_, POLLIN, 0}};
    while (!writeFailure_.raised() && poll(watched, 2, -1) < 0 && errno == EINTR) {
    }
    if (writeFailure_.raised()) {
        return -1;
    }
    for (;;) {
        const ssize_t received = ::read(file_.descriptor(), bytes, capacity);
        if (received > 0 || (received < 0 && errno != EINTR)) {
            return received;
        }
        if (received == 0) {
            // A terminal that hangs up fails a read that waits, but gives an end to a read
            // made after it, as one after poll is: the hang-up is a failure either way.
            if (hungUpTerminal(file_.descriptor(), watched[0].revents)) {
                errno = EIO;
                return -1;
            }
            return 0;
        }
    }
}

bool FileSink::write(const std::uint8_t* bytes, std::size_t count) {
    if (writeAll(bytes, count)) {
        return true;
    }
    writeFailure_.raise();
    return false;
}

bool FileSink::writeAll(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(file_.descriptor(), bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

FileHandle openInputFile(const char* name) { return FileHandle(open(name, O_RDONLY | O_CLOEXEC)); }

FileHandle openOutputFile(const char* name) {
    // The permissions a new file gets from fopen; O_TRUNC is left out on purpose.
    return FileHandle(open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

bool emptyOutputFile(const FileHandle& output) {
    struct stat status {};
    if (fstat(output.descriptor(), &status) != 0) {
        return false;
    }
    // An empty file is left alone: truncating it would change nothing, and some file systems
    // take a truncation as the sign of a file being replaced and write it out on closing.
    if (!S_ISREG(status.st_mode) || status.st_size == 0) {
        return true;
    }
    return ftruncate(output.descriptor(), 0) == 0;
}

bool isFolder(const FileHandle& input) {
    struct stat status {};
    return fstat(input.descriptor(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isSameFile(const FileHandle& input, const char* outputName) {
    struct stat inputStatus {};
    struct stat outputStatus {};
    if (fstat(input.descriptor(), &inputStatus) != 0 || stat(outputName, &outputStatus) != 0) {
        return false;
    }
    return inputStatus.st_dev == outputStatus.st_dev && inputStatus.st_ino == outputStatus.st_ino;
}

}  // namespace tilvex
