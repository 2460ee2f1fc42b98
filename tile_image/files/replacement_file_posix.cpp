#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/replacement_file.h"
#include "files/temporary_cleanup.h"

namespace tile_image {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr char kTemporaryPattern[] = ".tvi-XXXXXX";

// The folder part of `name` ("." for a bare name, "/" for a name in the root).
bool folderOf(const char* name, char* folder, std::size_t capacity) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::snprintf(folder, capacity, ".");
        return true;
    }
    const auto length = static_cast<std::size_t>(slash - name);
    if (length + 2 > capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(folder, name, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    return true;
}

// `name` with every symlink in its last part followed, by the links' text, to the name of the
// file itself (which may not exist yet: a dangling link names the file to create).
bool followLinks(const char* name, char* path, std::size_t capacity) {
    if (std::snprintf(path, capacity, "%s", name) >= static_cast<int>(capacity)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(path, &status) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(status.st_mode)) {
            return true;
        }
        char link[4096];
        const ssize_t length = readlink(path, link, sizeof link - 1);
        if (length < 0) {
            return false;
        }
        link[length] = '\0';
        char folder[4096 + 32];
        if (link[0] == '/') {
            folder[0] = '\0';
        } else if (!folderOf(path, folder, sizeof folder)) {
            return false;
        }
        const int written = std::snprintf(path, capacity, "%s%s%s", folder, folder[0] == '\0' ? "" : "/", link);
        if (written < 0 || written >= static_cast<int>(capacity)) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// Creates an empty temporary file (mode 0600) of a short name of its own in `folder`.
int createTemporary(const char* folder, char* name, std::size_t capacity) {
    const int written = std::snprintf(name, capacity, "%s/%s", folder, kTemporaryPattern);
    if (written < 0 || written >= static_cast<int>(capacity)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int descriptor = mkostemp(name, O_CLOEXEC);
    if (descriptor < 0) {
        name[0] = '\0';
    }
    return descriptor;
}

// A socket is not opened but connected to.
int connectToSocket(const char* name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(name) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name, std::strlen(name) + 1);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 && connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// Opens an existing target for writing, without emptying it; -1 (errno set) when it cannot.
int openExisting(const char* name) {
    const int descriptor = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 && errno == ENXIO && stat(name, &status) == 0 && S_ISSOCK(status.st_mode)) {
        return connectToSocket(name);
    }
    return descriptor;
}

// Extended attributes (ACLs and security labels among them) that a new file would not have.
bool hasExtendedAttributes(int descriptor) {
    static char names[64 * 1024];
    const ssize_t length = flistxattr(descriptor, names, sizeof names);
    return length > 0 || (length < 0 && errno != ENOTSUP);
}

// True when the temporary can take the owner and group of `existing`.
bool takeOwnership(int temporary, const struct stat& existing) {
    struct stat own {};
    if (fstat(temporary, &own) != 0) {
        return false;
    }
    if (own.st_uid == existing.st_uid && own.st_gid == existing.st_gid) {
        return true;
    }
    return fchown(temporary, existing.st_uid, existing.st_gid) == 0;
}

// The permission bits a plain create of mode 0666 gets from a folder's default ACL (stored as
// the kernel's little-endian xattr form: a version word, then entries of tag, permissions and
// id), where the umask does not apply; false where the folder has none.
bool defaultAclMode(const char* folder, unsigned& mode) {
    constexpr unsigned kUserObject = 0x01;
    constexpr unsigned kGroupObject = 0x04;
    constexpr unsigned kMask = 0x10;
    constexpr unsigned kOther = 0x20;
    std::uint8_t acl[4 + 8 * 1024];
    const ssize_t length = getxattr(folder, "system.posix_acl_default", acl, sizeof acl);
    if (length < 4 + 8) {
        return false;
    }
    unsigned user = 0;
    unsigned group = 0;
    unsigned mask = 8;  // none
    unsigned other = 0;
    for (ssize_t at = 4; at + 8 <= length; at += 8) {
        const unsigned tag = acl[at] | (unsigned{acl[at + 1]} << 8U);
        const unsigned permissions = (acl[at + 2] | (unsigned{acl[at + 3]} << 8U)) & 06U;
        user = tag == kUserObject ? permissions : user;
        group = tag == kGroupObject ? permissions : group;
        mask = tag == kMask ? permissions : mask;
        other = tag == kOther ? permissions : other;
    }
    mode = user << 6U | (mask != 8 ? mask : group) << 3U | other;
    return true;
}

// The permission bits for a new name in `folder`: those a plain create would give, the
// folder's default ACL where it has one, else what the umask leaves of 0666. The temporary,
// made with 0600, took the rest of the default ACL (its named entries) when it was created;
// given these bits, it has the very ACL of a plain create.
unsigned newFileMode(const char* folder) {
    unsigned mode = 0;
    if (defaultAclMode(folder, mode)) {
        return mode;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666U & ~static_cast<unsigned>(mask);
}

// Takes off an access ACL that the temporary inherited from its folder's default ACL: a file
// it replaces has none (it has no extended attributes), and the result must not get rights the
// old file did not give.
bool dropInheritedAcl(int temporary) {
    return fremovexattr(temporary, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t count, bool positioned, off_t offset) {
    while (count > 0) {
        const ssize_t written = positioned ? pwrite(descriptor, bytes, count, offset) : write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Copies the completed temporary into the open destination: over a regular file from its
// start, cut to the new length; onto a device, FIFO, socket or terminal as a stream.
bool copyInto(int source, int destination) {
    struct stat status {};
    struct stat result {};
    if (fstat(destination, &status) != 0 || fstat(source, &result) != 0) {
        return false;
    }
    const bool regular = S_ISREG(status.st_mode);
    if (regular) {
        // Neither bit survives the copy: the new content is not the program they were for.
        if ((status.st_mode & 06000) != 0 && fchmod(destination, status.st_mode & 01777) != 0 && errno != EPERM) {
            return false;
        }
        // Room for the new content is taken first, so a full disk refuses before any of the
        // old content is overwritten (where the file system can tell).
        if (result.st_size > 0 && fallocate(destination, FALLOC_FL_KEEP_SIZE, 0, result.st_size) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return false;
        }
    }
    static std::uint8_t buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(source, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!writeAll(destination, buffer, static_cast<std::size_t>(got), regular, offset)) {
            return false;
        }
        offset += got;
    }
    return !regular || ftruncate(destination, offset) == 0;
}

// For the end-to-end suite alone, which sets TILVEX_IMAGE_TEST_STOP_BEFORE_COMPARING: the
// program stops itself just before it compares the target with the original, so that the
// suite can change the file at that very point and then let it go on. Users never set it.
void stopForTheTestSuite() {
    if (std::getenv("TILVEX_IMAGE_TEST_STOP_BEFORE_COMPARING") != nullptr) {
        raise(SIGSTOP);
    }
}

bool sameState(const struct stat& before, const struct stat& now) {
    return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_size == now.st_size &&
           before.st_mtim.tv_sec == now.st_mtim.tv_sec && before.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == now.st_ctim.tv_sec && before.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

}  // namespace

bool ReplacementFile::noteOriginal(std::FILE* original) {
    guarded_ = true;
    return fstat(fileno(original), &original_) == 0 || fail(errno);
}

// The name, links followed, and the file open for writing into, are both still the original
// as it was noted.
bool ReplacementFile::originalUnchanged() {
    if (!guarded_) {
        return true;
    }
    stopForTheTestSuite();
    struct stat named {};
    struct stat opened {};
    changed_ = stat(name_, &named) != 0 || !sameState(original_, named) ||
               (destination_ >= 0 && (fstat(destination_, &opened) != 0 || !sameState(original_, opened)));
    return !changed_;
}

bool ReplacementFile::prepare(const char* target) {
    name_ = target;
    if (target[0] == '\0') {
        return fail(ENOENT);
    }
    destination_ = openExisting(target);
    if (destination_ < 0 && errno != ENOENT) {
        return fail(errno);  // not writable, a folder, a file system read-only...
    }
    int temporary = -1;
    {
        const StoppingSignalsHeld held;  // the temporary is known to the handler before a signal can end us
        temporary = destination_ < 0 ? prepareNewName(target) : prepareExisting(target);
        if (temporary < 0) {
            return fail(errno);
        }
        cleanupSlot_ = removeOnSignal(temporary_);
        if (cleanupSlot_ < 0) {
            const int error = errno;
            unlink(temporary_);
            temporary_[0] = '\0';
            close(temporary);
            return fail(error);
        }
    }
    stream_ = fdopen(temporary, "w+b");
    if (stream_ == nullptr) {
        const int error = errno;
        close(temporary);
        return fail(error);
    }
    return true;
}

int ReplacementFile::prepareNewName(const char* target) {
    char folder[kNameCapacity];
    if (!followLinks(target, target_, sizeof target_) || !folderOf(target_, folder, sizeof folder)) {
        return -1;
    }
    if (target_[std::strlen(target_) - 1] == '/') {
        errno = EISDIR;  // a name of a folder that does not exist
        return -1;
    }
    placement_ = Placement::NewName;
    mode_ = newFileMode(folder);
    return createTemporary(folder, temporary_, sizeof temporary_);  // fails where no new file can be made
}

int ReplacementFile::prepareExisting(const char* target) {
    struct stat existing {};
    if (fstat(destination_, &existing) != 0) {
        return -1;
    }
    placement_ = Placement::CopyInto;
    char folder[kNameCapacity];
    struct stat named {};
    // A regular file is renamed over only when its name, links followed, still names it.
    if (S_ISREG(existing.st_mode) && followLinks(target, target_, sizeof target_) &&
        folderOf(target_, folder, sizeof folder) && lstat(target_, &named) == 0 && named.st_dev == existing.st_dev &&
        named.st_ino == existing.st_ino) {
        const int temporary = createTemporary(folder, temporary_, sizeof temporary_);
        if (temporary >= 0) {
            if (existing.st_nlink == 1 && !hasExtendedAttributes(destination_) && takeOwnership(temporary, existing) &&
                dropInheritedAcl(temporary)) {
                placement_ = Placement::Rename;
                mode_ = existing.st_mode & 01777;
            }
            return temporary;
        }
    }
    // A device, FIFO, socket or terminal, or a file whose folder cannot hold the temporary.
    return createInTemporaryFolder();
}

// A temporary in $TMPDIR, or in /tmp where that is unset, not a full name, or can hold no new
// file; where neither can, the reason names both.
int ReplacementFile::createInTemporaryFolder() {
    constexpr char kFallback[] = "/tmp";
    const char* folder = std::getenv("TMPDIR");
    char folderError[160] = {};
    if (folder != nullptr && folder[0] == '/' && std::strcmp(folder, kFallback) != 0) {
        const int temporary = createTemporary(folder, temporary_, sizeof temporary_);
        if (temporary >= 0) {
            return temporary;
        }
        std::snprintf(folderError, sizeof folderError, "%s", std::strerror(errno));
    }
    const int temporary = createTemporary(kFallback, temporary_, sizeof temporary_);
    if (temporary >= 0) {
        return temporary;
    }
    const int error = errno;
    if (folderError[0] != '\0') {
        std::snprintf(temporaryFailure_, sizeof temporaryFailure_,
                      "cannot create its temporary file in %.400s (%s) or in %s (%s)", folder, folderError, kFallback,
                      std::strerror(error));
    } else {
        std::snprintf(temporaryFailure_, sizeof temporaryFailure_, "cannot create its temporary file in %s: %s",
                      kFallback, std::strerror(error));
    }
    errno = error;
    return -1;
}

// Every step that can fail before the target is touched, the comparison with the original
// last, so that it is as close as may be to the moment the result is put in place.
bool ReplacementFile::completeTemporary() {
    if (std::fflush(stream_) != 0) {
        return fail(errno);
    }
    if (std::ferror(stream_) != 0) {
        return fail(EIO);
    }
    const int temporary = fileno(stream_);
    if (placement_ != Placement::CopyInto && (fchmod(temporary, mode_) != 0 || fdatasync(temporary) != 0)) {
        return fail(errno);
    }
    return originalUnchanged() || fail(EBUSY);
}

bool ReplacementFile::placeCompleted() {
    if (placement_ != Placement::CopyInto) {
        if (std::rename(temporary_, target_) == 0) {
            keepOnSignal(cleanupSlot_);
            cleanupSlot_ = -1;
            temporary_[0] = '\0';
            return true;
        }
        if (placement_ == Placement::NewName) {
            return fail(errno);
        }
        // The file could not be renamed over after all: written in place instead.
    }
    if (!copyInto(fileno(stream_), destination_)) {
        return fail(errno);
    }
    const int destination = destination_;
    destination_ = -1;
    return close(destination) == 0 || fail(errno);
}

void ReplacementFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (temporary_[0] != '\0') {
        unlink(temporary_);
        keepOnSignal(cleanupSlot_);
        cleanupSlot_ = -1;
        temporary_[0] = '\0';
    }
    if (destination_ >= 0) {
        close(destination_);
        destination_ = -1;
    }
}

}  // namespace tile_image
