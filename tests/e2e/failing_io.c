/* Faults of the file system for the end-to-end suites, put in front of the C library with
 * LD_PRELOAD. Each is aimed at one file, named by its path and found by its identity:
 *   FAIL_CLOSE_OF=path    close() of that file closes it but reports EIO, as a file system
 *                         that writes held-back data only at close can.
 *   WATCH_READS_OF=path   reads of that file are watched: any read after the one that ended
 *                         the input (0 bytes, or an error) is reported on standard error,
 *                         since on a terminal it would take input meant for the next reader.
 *   FAIL_READ_AFTER=n     with WATCH_READS_OF: once n bytes were read, the next read fails
 *                         with EIO (reads are cut so that the failure falls exactly there). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int names(int descriptor, const char* variable) {
    const char* path = getenv(variable);
    struct stat named;
    struct stat open_file;
    return path != NULL && stat(path, &named) == 0 && fstat(descriptor, &open_file) == 0 &&
           named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

int close(int descriptor) {
    static int (*real_close)(int);
    if (real_close == NULL) {
        real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    const int failing = names(descriptor, "FAIL_CLOSE_OF");
    const int closed = real_close(descriptor);
    if (failing && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}

static long long bytes_read;
static int input_ended;

ssize_t read(int descriptor, void* bytes, size_t capacity) {
    static ssize_t (*real_read)(int, void*, size_t);
    if (real_read == NULL) {
        real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    }
    if (!names(descriptor, "WATCH_READS_OF")) {
        return real_read(descriptor, bytes, capacity);
    }
    if (__atomic_load_n(&input_ended, __ATOMIC_SEQ_CST)) {
        static const char note[] = "read again after the read that ended the input\n";
        ssize_t ignored = write(2, note, sizeof note - 1);
        (void)ignored;
    }
    const char* fail_after = getenv("FAIL_READ_AFTER");
    if (fail_after != NULL) {
        const long long limit = atoll(fail_after);
        if (bytes_read >= limit) {
            __atomic_store_n(&input_ended, 1, __ATOMIC_SEQ_CST);
            errno = EIO;
            return -1;
        }
        if ((long long)capacity > limit - bytes_read) {
            capacity = (size_t)(limit - bytes_read);
        }
    }
    const ssize_t received = real_read(descriptor, bytes, capacity);
    if (received > 0) {
        bytes_read += received;
    } else if (received == 0 || errno != EINTR) {
        __atomic_store_n(&input_ended, 1, __ATOMIC_SEQ_CST);
    }
    return received;
}
