/* Two named pipes for tilvex under Windows: NAME-in sends the given number of bytes and then
 * nothing more, until tilvex closes it; NAME-out takes 64 KiB, a second after tilvex opened
 * it (so that tilvex is waiting for more input by then), and then closes, which fails
 * tilvex's next write.
 *   stalling_pipes NAME BYTES */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static wchar_t output_name[200];

static DWORD WINAPI take_output(void* unused) {
    (void)unused;
    HANDLE pipe = CreateNamedPipeW(output_name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, NULL);
    static char taken[65536];
    DWORD count = 0;
    ConnectNamedPipe(pipe, NULL);
    Sleep(1000);
    ReadFile(pipe, taken, sizeof taken, &count, NULL);
    CloseHandle(pipe);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    wchar_t input_name[200];
    swprintf(input_name, 200, L"\\\\.\\pipe\\%hs-in", argv[1]);
    swprintf(output_name, 200, L"\\\\.\\pipe\\%hs-out", argv[1]);
    const DWORD length = (DWORD)strtoul(argv[2], NULL, 10);
    /* Duplex, so that a read here waits until tilvex has closed its end. */
    HANDLE input = CreateNamedPipeW(input_name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 1 << 20, 0, NULL);
    HANDLE output = CreateThread(NULL, 0, take_output, NULL, 0, NULL);
    if (input == INVALID_HANDLE_VALUE || output == NULL) {
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    ConnectNamedPipe(input, NULL);
    char* data = calloc(length, 1);
    DWORD sent = 0;
    for (DWORD written = 0; sent < length && WriteFile(input, data + sent, length - sent, &written, NULL);) {
        sent += written;
    }
    char nothing;
    DWORD count = 0;
    ReadFile(input, &nothing, 1, &count, NULL);
    CloseHandle(input);
    WaitForSingleObject(output, INFINITE);
    return 0;
}
