#include "terminal_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (ioctl(STDOUT_FILENO, TIOCGSID, &session) != 0) {
        return -1;
    }
    // An emulator of another machine may accept the request without answering it: the
    // terminal is then taken to be the one this process's session controls.
    return session >= 0 ? session : getsid(0);
#else
    return tcgetsid(STDOUT_FILENO);
#endif
}

// The device of this process's controlling terminal, from the tty_nr field of
// /proc/self/stat (the seventh; the second, the command name, may hold blanks and
// parentheses, so the fields are counted from its last closing parenthesis).
bool controllingTerminalDevice(dev_t& device) {
#ifdef __linux__
    const int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    char stat[1024];
    const ssize_t length = read(file, stat, sizeof stat - 1);
    close(file);
    if (length <= 0) {
        return false;
    }
    stat[length] = '\0';
    const char* fields = std::strrchr(stat, ')');
    unsigned long long terminal = 0;
    if (fields == nullptr || std::sscanf(fields + 1, " %*c %*d %*d %*d %llu", &terminal) != 1 || terminal == 0) {
        return false;
    }
    const auto major = static_cast<unsigned>((terminal >> 8) & 0xFFFU);
    const auto minor = static_cast<unsigned>((terminal & 0xFFU) | ((terminal >> 12) & 0xFFF00U));
    device = makedev(major, minor);
    return true;
#else
    (void)device;
    return false;
#endif
}

// The device of the terminal on standard output. /dev/tty stands for the controlling
// terminal, which is one terminal with the device it names, and so one record.
bool terminalDevice(dev_t& device) {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    device = status.st_rdev;
    if (device == makedev(5, 0)) {
        dev_t controlling = 0;
        if (controllingTerminalDevice(controlling)) {
            device = controlling;
        }
    }
    return true;
}

// The record's name: the terminal device on standard output and the session that owns it,
// so that a later terminal on the same device number starts afresh.
bool makeRecordName(char (&name)[kNameCapacity]) {
    dev_t device = 0;
    if (!terminalDevice(device)) {
        return false;
    }
    const pid_t session = terminalSession();
    if (session < 0) {
        return false;
    }
    std::snprintf(name, sizeof name, "tty-%llx-%ld", static_cast<unsigned long long>(device),
                  static_cast<long>(session));
    return true;
}

// The process a record name depends on: the session of "tty-DEVICE-SESSION", or the
// writer of a left-over "tty-DEVICE-SESSION.PID.new"; 0 for any other name.
long ownerOfRecordName(const char* name) {
    unsigned long long device = 0;
    long session = 0;
    long writer = 0;
    int end = 0;
    if (std::sscanf(name, "tty-%llx-%ld%n", &device, &session, &end) == 2 && name[end] == '\0') {
        return session;
    }
    if (std::sscanf(name, "tty-%llx-%ld.%ld.new%n", &device, &session, &writer, &end) == 3 && name[end] == '\0') {
        return writer;
    }
    return 0;
}

// Removes the records of sessions that have ended, and temporary files that writers that
// have ended left behind, so that the folder does not grow with every terminal opened.
void removeStaleRecords(int directory) {
    const int listing = dup(directory);
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        const long owner = ownerOfRecordName(entry->d_name);
        if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
            unlinkat(directory, entry->d_name, 0);
        }
    }
    closedir(folder);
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
    removeStaleRecords(directory);
    close(directory);
}

}  // namespace huesay
