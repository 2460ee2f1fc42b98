/* Loaded into tilvex-image by the output suite (LD_PRELOAD), to act at fixed points:
 *   TVI_SHIM_RAISE=N  raises signal N right after a temporary file is made (mkostemp), before
 *                     the program can have armed anything else;
 *   TVI_SHIM_LOG=FILE appends a line to FILE for every temporary made, every sync and every
 *                     rename, each with the file's full name, in the order they happen. */
#define _GNU_SOURCE
#include <dlfcn.h>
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
    if (descriptor >= 0) {
        note_descriptor("temporary", descriptor);
        const char *raised = getenv("TVI_SHIM_RAISE");
        if (raised != NULL) {
            raise(atoi(raised));
        }
    }
    return descriptor;
}

int fdatasync(int descriptor) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    note_descriptor("sync", descriptor);
    return real(descriptor);
}

int fsync(int descriptor) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    note_descriptor("sync", descriptor);
    return real(descriptor);
}

int rename(const char *from, const char *to) {
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    char name[PATH_MAX];
    note("rename", realpath(from, name) != NULL ? name : from);
    return real(from, to);
}
