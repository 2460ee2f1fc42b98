#include "terminal_record.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace huesay {
namespace {

constexpr char kRecordDirectoryName[] = "huesay";
constexpr std::size_t kNameCapacity = 96;

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A directory of this user's that nobody else can write into.
bool isOwnUnsharedDirectory(int directory, mode_t forbiddenModeBits) {
    struct stat status {};
    return fstat(directory, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & forbiddenModeBits) == 0;
}

// Opens, after creating it when missing, the directory `name` inside `parent`; only a
// real directory (no link) that belongs to the user and is closed to everyone else.
int openPrivateDirectoryIn(int parent, const char* name) {
    mkdirat(parent, name, 0700);
    const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory >= 0 && !isOwnUnsharedDirectory(directory, S_IRWXG | S_IRWXO)) {
        close(directory);
        return -1;
    }
    return directory;
}

// The user's runtime directory when it is set and safe; otherwise a directory of the
// user's own in /tmp, named after the user id.
int openRecordDirectory() {
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/') {
        const int parent = open(runtimeDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            const int directory = isOwnUnsharedDirectory(parent, S_IWGRP | S_IWOTH)
                                      ? openPrivateDirectoryIn(parent, kRecordDirectoryName)
                                      : -1;
            close(parent);
            if (directory >= 0) {
                return directory;
            }
        }
    }
    const int temporary = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary < 0) {
        return -1;
    }
    char name[kNameCapacity];
    std::snprintf(name, sizeof name, "%s-%lu", kRecordDirectoryName, static_cast<unsigned long>(geteuid()));
    const int directory = openPrivateDirectoryIn(temporary, name);
    close(temporary);
    return directory;
}

// The session that owns the terminal on standard output, or -1.
pid_t terminalSession() {
#ifdef TIOCGSID
    // Asked directly, into a value set beforehand, so that memory checkers that do not
    // know this request still see a defined result.
    pid_t session = -1;
    return ioctl(STDOUT_FILENO, TIOCGSID, &session) == 0 ? session : -1;
#else
    return tcgetsid(STDOUT_FILENO);
#endif
}

// The record's name: the terminal device on standard output and the session that owns it,
// so that a later terminal on the same device number starts afresh.
bool makeRecordName(char (&name)[kNameCapacity]) {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    const pid_t session = terminalSession();
    if (session < 0) {
        return false;
    }
    std::snprintf(name, sizeof name, "tty-%llx-%ld", static_cast<unsigned long long>(status.st_rdev),
                  static_cast<long>(session));
    return true;
}

bool writeAll(int file, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(file, bytes, length);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

void formatRecord(std::uint16_t attribute, char (&record)[kRecordLength]) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 4; ++i) {
        record[i] = kDigits[(attribute >> (12 - 4 * i)) & 0xFU];
    }
    record[4] = '\n';
}

std::optional<std::uint16_t> parseRecord(const char* bytes, std::size_t length) {
    if (length != kRecordLength || bytes[4] != '\n') {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(bytes[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> readTerminalRecord() {
    char name[kNameCapacity];
    if (!makeRecordName(name)) {
        return std::nullopt;
    }
    const int directory = openRecordDirectory();
    if (directory < 0) {
        return std::nullopt;
    }
    const int file = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(directory);
    if (file < 0) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> attribute;
    struct stat status {};
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
        // One byte more than a record, so that a longer file is seen as malformed.
        char contents[kRecordLength + 1];
        const ssize_t length = read(file, contents, sizeof contents);
        if (length > 0) {
            attribute = parseRecord(contents, static_cast<std::size_t>(length));
        }
    }
    close(file);
    return attribute;
}

void writeTerminalRecord(std::uint16_t attribute) {
    char name[kNameCapacity];
    if (!makeRecordName(name)) {
        return;
    }
    const int directory = openRecordDirectory();
    if (directory < 0) {
        return;
    }
    char temporaryName[kNameCapacity + 32];
    std::snprintf(temporaryName, sizeof temporaryName, "%s.%ld.new", name, static_cast<long>(getpid()));
    unlinkat(directory, temporaryName, 0);
    const int file = openat(directory, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file >= 0) {
        char record[kRecordLength];
        formatRecord(attribute, record);
        const bool written = writeAll(file, record, sizeof record);
        const bool closed = close(file) == 0;
        // Renaming replaces the old record, or a link in its place, without following it.
        if (!(written && closed && renameat(directory, temporaryName, directory, name) == 0)) {
            unlinkat(directory, temporaryName, 0);
        }
    }
    close(directory);
}

}  // namespace huesay
