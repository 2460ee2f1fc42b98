/* Loaded into tilvex-image by the output and screens suites (LD_PRELOAD), to act at fixed
 * points:
 *   TVI_SHIM_RAISE=N  raises signal N right after a temporary file is made (mkostemp), before
 *                     the program can have armed anything else; with TVI_SHIM_RAISE_AT=K,
 *                     after the K-th temporary (counting from 1), the others made before it;
 *   TVI_SHIM_FAIL_SYNC=K   makes the K-th sync fail with ENOSPC (a disk found full);
 *   TVI_SHIM_FAIL_RENAME=K makes the K-th rename fail with EIO;
 *   TVI_SHIM_RAISE_ON_RENAME=N raises signal N right after a rename is done; with
 *                     TVI_SHIM_RAISE_ON_RENAME_AT=K, after the K-th (counting from 1);
 *   TVI_SHIM_LOG=FILE appends a line to FILE for every temporary made, every sync and every
 *                     rename, each with the file's full name, in the order they happen. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void note(const char *what, const char *name) {
    const char *log = getenv("TVI_SHIM_LOG");
    FILE *file = log != NULL ? fopen(log, "a") : NULL;
    if (file != NULL) {
        fprintf(file, "%s %s\n", what, name);
        fclose(file);
    }
}

/* True for the K-th call counted in `calls`, where the variable `variable` says K. */
static int is_chosen(const char *variable, int *calls, int otherwise) {
    const char *chosen = getenv(variable);
    ++*calls;
    return *calls == (chosen != NULL ? atoi(chosen) : otherwise);
}

static void note_descriptor(const char *what, int descriptor) {
    char link[64];
    char name[PATH_MAX] = "?";
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    ssize_t length = readlink(link, name, sizeof name - 1);
    name[length > 0 ? length : 1] = '\0';
    note(what, name);
}

int mkostemp(char *pattern, int flags) {
    int (*real)(char *, int) = (int (*)(char *, int))dlsym(RTLD_NEXT, "mkostemp");
    int descriptor = real(pattern, flags);
    static int made = 0;
    if (descriptor >= 0) {
        note_descriptor("temporary", descriptor);
        const char *raised = getenv("TVI_SHIM_RAISE");
        if (raised != NULL && is_chosen("TVI_SHIM_RAISE_AT", &made, 1)) {
            raise(atoi(raised));
        }
    }
    return descriptor;
}

static int syncs = 0;

static int sync_with(const char *which, int descriptor) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, which);
    note_descriptor("sync", descriptor);
    if (is_chosen("TVI_SHIM_FAIL_SYNC", &syncs, 0)) {
        errno = ENOSPC;
        return -1;
    }
    return real(descriptor);
}

int fdatasync(int descriptor) { return sync_with("fdatasync", descriptor); }

int fsync(int descriptor) { return sync_with("fsync", descriptor); }

int rename(const char *from, const char *to) {
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    char name[PATH_MAX];
    static int renames = 0;
    note("rename", realpath(from, name) != NULL ? name : from);
    static int raised_after = 0;
    if (is_chosen("TVI_SHIM_FAIL_RENAME", &renames, 0)) {
        errno = EIO;
        return -1;
    }
    int result = real(from, to);
    const char *raised = getenv("TVI_SHIM_RAISE_ON_RENAME");
    if (result == 0 && raised != NULL && is_chosen("TVI_SHIM_RAISE_ON_RENAME_AT", &raised_after, 1)) {
        raise(atoi(raised));
    }
    return result;
}
