#!/usr/bin/env python3
"""Split's outputs shown by the consoles themselves: for each case a test screen is split,
a small ROM of this folder is assembled around the tiles, map and palette, the ROM runs on
an emulator, and its frame must equal the picture at the console's colour depth. The
emulator's video memory, dumped after the frame, is drawn by join and must give the
picture too. Each case prints one line: the console, the picture and the pixels differing.

    TILVEX_IMAGE=build/gcc/tile_image/tilvex-image python3 tests/consoles/run_consoles.py
        [--flip-bit tiles|map|palette] [--only NAME]

--flip-bit changes one bit of split's output before the ROM is built; every case must then
fail (the stage's self-check)."""

import argparse
import os
import shutil
import sys
import tempfile

from PIL import Image

import consoles
from consoles import Failure, run


def differing(expected, actual, origin=(0, 0)):
    """Pixels of `expected` (RGB) that differ in `actual` at `origin`, and the first few."""
    width, height = expected.size
    if actual.size[0] < origin[0] + width or actual.size[1] < origin[1] + height:
        return width * height, ["frame %dx%d too small" % actual.size]
    exp = expected.load()
    act = actual.convert("RGB").load()
    count = 0
    first = []
    for y in range(height):
        for x in range(width):
            want = exp[x, y]
            got = act[origin[0] + x, origin[1] + y]
            if want != got:
                count += 1
                if len(first) < 3:
                    first.append("(%d,%d) %02x%02x%02x not %02x%02x%02x" % ((x, y) + got + want))
    return count, first


def brightness(rgb):
    return sum(rgb)


def one_to_one(picture, frame, origin):
    """For a console whose emulator picks its own shades: each picture colour must show as
    one frame colour of its own, and the shades keep their order from light to dark. The
    pixels counted are those that break it: a pixel not in its colour's most common shade,
    and every pixel of a colour that shares its shade or is out of order."""
    width, height = picture.size
    src = picture.convert("RGB").load()
    act = frame.convert("RGB").load()
    counts = {}
    for y in range(height):
        for x in range(width):
            key = (src[x, y], act[origin[0] + x, origin[1] + y])
            counts[key] = counts.get(key, 0) + 1
    shade = {}
    for (colour, shown), count in sorted(counts.items(), key=lambda item: -item[1]):
        shade.setdefault(colour, shown)
    total = {}
    for (colour, _), count in counts.items():
        total[colour] = total.get(colour, 0) + count
    bad = sum(count for (colour, shown), count in counts.items() if shown != shade[colour])
    first = []
    order = sorted(shade, key=brightness)
    for lower, higher in zip(order, order[1:]):
        if brightness(shade[lower]) >= brightness(shade[higher]):
            bad += total[higher]
            first.append("%02x%02x%02x and %02x%02x%02x shown alike or out of order" % (lower + higher))
    return bad, first


def in_view(picture, view):
    """What a screen of view's width x height shows of `picture` scrolled to view's x, y,
    the picture wrapping round as a console's map does."""
    x, y, width, height = view
    out = Image.new(picture.mode, (width, height))
    for top in range(-(y % picture.size[1]), height, picture.size[1]):
        for left in range(-(x % picture.size[0]), width, picture.size[0]):
            out.paste(picture, (left, top))
    return out


def at_depth(picture, colour_of):
    """The picture with each colour as `colour_of` gives it (the console's, or join's)."""
    out = Image.new("RGB", picture.size)
    src = picture.convert("RGBA").load()
    dst = out.load()
    cache = {}
    for y in range(picture.size[1]):
        for x in range(picture.size[0]):
            rgb = src[x, y][:3]
            if rgb not in cache:
                cache[rgb] = colour_of(rgb)
            dst[x, y] = cache[rgb]
    return out


def join_outputs(case, tools, folder, outputs, replaced=None):
    """split's outputs drawn back by join (with `replaced`, a (name, path) pair, in place of
    one of them), or None where join refuses them."""
    files = dict(outputs)
    if replaced:
        files[replaced[0]] = replaced[1]
    out = os.path.join(folder, "flip-join.png")
    command = [tools.image, "join", "--map-format", case.map_format, "--width", str(case.picture.size[0] // 8),
               "--base", str(case.base), "--palette", case.palette_of(files["palette"])] + case.layout_options()
    if case.attributes:
        command += ["--attributes", files["attributes"]]
    try:
        run(command + [case.mode, files["tiles"], files["map"], out])
    except Failure:
        return None
    with Image.open(out) as picture:
        return picture.convert("RGB").tobytes()


def flip_one_bit(case, tools, folder, outputs, which):
    """Changes the first bit of an output (of its first 256 bytes) that changes a pixel of
    the screen, as join draws it: a pixel value of a tile, a tile number, flip or
    sub-palette of an entry, a channel of a colour. A bit that join refuses (a tile number
    out of the file) is passed over."""
    path = outputs[which]
    data = open(path, "rb").read()
    reference = join_outputs(case, tools, folder, outputs)
    trial = path + ".flipped"
    for offset in range(min(len(data), 256)):
        for bit in range(8):
            changed = bytearray(data)
            changed[offset] ^= 1 << bit
            open(trial, "wb").write(changed)
            drawn = join_outputs(case, tools, folder, outputs, (which, trial))
            if drawn is not None and drawn != reference:
                os.replace(trial, path)
                return
    raise Failure("no bit of the first 256 bytes of the %s changes the screen" % which)


def run_case(case, tools, work, flip):
    folder = os.path.join(work, case.name)
    os.makedirs(folder)
    picture_path = os.path.join(folder, "picture.png")
    case.picture.save(picture_path)
    outputs = {"tiles": os.path.join(folder, "tiles.bin"), "map": os.path.join(folder, "map.bin"),
               "palette": os.path.join(folder, "palette.bin")}
    command = [tools.image, "split", "--unique", "--map-format", case.map_format,
               "--palette-out", outputs["palette"]] + case.split_options
    if case.attributes:
        outputs["attributes"] = os.path.join(folder, "attributes.bin")
        command += ["--attributes", outputs["attributes"]]
    files = [picture_path, case.mode, outputs["tiles"], outputs["map"]]
    if case.base_of:
        run(command + ["--base", "0"] + files)
        case.base = case.base_of(os.path.getsize(outputs["tiles"]) // case.console.tile_bytes(case))
    run(command + ["--base", str(case.base)] + files)
    if flip:
        flip_one_bit(case, tools, folder, outputs, flip)
    rom = case.console.build(case, folder, outputs)
    frame, memory = case.console.run(case, folder, rom, tools)
    shown = in_view(case.picture, case.view) if case.view else case.picture
    if case.console.shown is None:
        frame_count, frame_first = one_to_one(shown, frame, case.console.origin(case))
    else:
        frame_count, frame_first = differing(at_depth(shown, case.console.shown), frame, case.console.origin(case))
    try:
        joined = case.console.join(case, folder, memory, tools)
        if joined is None:
            return frame_count, frame_first, None, []
        join_count, join_first = differing(at_depth(case.picture, case.console.drawn), joined)
    except Failure as failure:
        join_count, join_first = -1, [str(failure).strip().splitlines()[-1]]
    return frame_count, frame_first, join_count, join_first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flip-bit", choices=["tiles", "map", "palette"])
    parser.add_argument("--only")
    args = parser.parse_args()
    image = os.environ.get("TILVEX_IMAGE")
    if not image:
        sys.exit("run_consoles.py: TILVEX_IMAGE names the tilvex-image to test")
    missing = consoles.missing_tools()
    if missing:
        print("cannot run the consoles' emulators and assemblers here: missing " + ", ".join(missing))
        return 1
    work = tempfile.mkdtemp(prefix="consoles-")
    tools = consoles.Tools(os.path.abspath(image), work)
    failures = 0
    seen = 0  # cases that ran and whose frame (and join, where there is one) saw pixels differ
    try:
        cases = [case for case in consoles.cases(work) if not args.only or args.only in case.name]
        if args.flip_bit == "palette":
            cases = [case for case in cases if case.console.writes_palette]
        if args.flip_bit == "map":
            # sprites are placed by the ROM's own table, not by split's map
            cases = [case for case in cases if getattr(case.console, "uses_map", True)]
        tools.build_helpers(work)
        for case in cases:
            try:
                frame_count, frame_first, join_count, join_first = run_case(case, tools, work, args.flip_bit)
            except Failure as failure:
                failures += 1
                print("%-14s %-18s FAILED: %s" % (case.console.name, case.title, failure))
                continue
            ok = frame_count == 0 and join_count in (0, None)
            if not ok:
                failures += 1
            if frame_count > 0 and join_count != 0:
                seen += 1
            line = "%-14s %-18s %s: frame %d pixels differ%s" % (
                case.console.name, case.title, "ok" if ok else "FAILED", frame_count,
                " " + "; ".join(frame_first) if frame_first else "")
            if join_count is not None:
                line += ", join of video memory %d%s" % (join_count,
                                                         " " + "; ".join(join_first) if join_first else "")
            print(line)
            sys.stdout.flush()
    finally:
        tools.mednafen.stop()
        if os.environ.get("KEEP_CONSOLES_WORK"):
            print("work kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if args.flip_bit:
        # the self-check: every case must have seen the changed bit
        if seen != len(cases):
            print("self-check FAILED: %d of %d cases missed one changed bit of the %s" %
                  (len(cases) - seen, len(cases), args.flip_bit))
            return 1
        print("self-check: all %d cases saw one changed bit of the %s" % (len(cases), args.flip_bit))
        return 0
    if failures:
        print("%d of %d console cases FAILED" % (failures, len(cases)))
        return 1
    print("%d console cases, 0 pixels differing" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
