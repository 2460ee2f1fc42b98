/* Runs a ROM on the mGBA core with no BIOS for a number of frames, then writes the last
 * frame as a binary PPM and any requested stretches of the core's memory as raw files.
 *   mgba_run ROM FRAMES FRAME.ppm [ADDRESS:LENGTH:SEGMENT:FILE ...]
 * ADDRESS and LENGTH are hexadecimal; SEGMENT is the bank (-1 for the current one). */
#include <mgba/core/core.h>
#include <mgba/core/interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int write_frame(const char* path, const color_t* pixels, unsigned stride, unsigned width, unsigned height) {
    FILE* out = fopen(path, "wb");
    if (!out) {
        perror(path);
        return 0;
    }
    fprintf(out, "P6\n%u %u\n255\n", width, height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            /* The core's 32-bit pixels hold red in the low byte, then green, then blue. */
            color_t pixel = pixels[y * stride + x];
            unsigned char rgb[3] = {(unsigned char)(pixel & 0xFF), (unsigned char)((pixel >> 8) & 0xFF),
                                    (unsigned char)((pixel >> 16) & 0xFF)};
            fwrite(rgb, 1, 3, out);
        }
    }
    return fclose(out) == 0;
}

static int dump_memory(struct mCore* core, const char* request) {
    unsigned address = 0, length = 0;
    int segment = -1, used = 0;
    if (sscanf(request, "%x:%x:%d:%n", &address, &length, &segment, &used) != 3 || used == 0) {
        fprintf(stderr, "mgba_run: bad memory request '%s'\n", request);
        return 0;
    }
    FILE* out = fopen(request + used, "wb");
    if (!out) {
        perror(request + used);
        return 0;
    }
    for (unsigned i = 0; i < length; ++i) {
        fputc((int)core->rawRead8(core, address + i, segment), out);
    }
    return fclose(out) == 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: mgba_run ROM FRAMES FRAME.ppm [ADDRESS:LENGTH:SEGMENT:FILE ...]\n");
        return 2;
    }
    struct mCore* core = mCoreFind(argv[1]);
    if (!core || !core->init(core)) {
        fprintf(stderr, "mgba_run: no core runs %s\n", argv[1]);
        return 1;
    }
    mCoreInitConfig(core, NULL);
    /* Room for the widest frame of every core; the stride stays the same. */
    enum { stride = 256, rows = 256 };
    color_t* pixels = calloc((size_t)stride * rows, sizeof *pixels);
    if (!pixels) {
        fprintf(stderr, "mgba_run: out of memory\n");
        return 1;
    }
    core->setVideoBuffer(core, pixels, stride);
    core->setAudioBufferSize(core, 2048);
    if (!mCoreLoadFile(core, argv[1])) {
        fprintf(stderr, "mgba_run: cannot load %s\n", argv[1]);
        return 1;
    }
    core->reset(core);
    int frames = atoi(argv[2]);
    for (int i = 0; i < frames; ++i) {
        core->runFrame(core);
    }
    unsigned width = 0, height = 0;
    core->desiredVideoDimensions(core, &width, &height);
    int ok = width <= stride && height <= rows && write_frame(argv[3], pixels, stride, width, height);
    for (int i = 4; i < argc && ok; ++i) {
        ok = dump_memory(core, argv[i]);
    }
    core->deinit(core);
    free(pixels);
    return ok ? 0 : 1;
}
