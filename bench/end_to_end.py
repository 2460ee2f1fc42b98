#!/usr/bin/env python3
"""End-to-end speed of tilvex for all 64 pairs of the eight formats (or the pairs given)
against six I/O floors of each pair
(bench/io_floor: the same input read in the converter's blocks and as many output bytes
written, with no codec work; sequential, one block read and then written, and pipelined,
the reads and the writes overlapped on two threads; each of them also with the output's
final size reserved first, as tilvex reserves it; and the fair floors, reserved, in which
every chunk written is produced afresh tile by tile with the least work any conversion does,
by the writing thread itself or, pipelined, by the reading thread) and against cat; and its
peak memory for inputs from 1 MiB to 1 GiB.

A pair is IN:OUT, each a name, an alias (md:snes4) or a description (planes:0;1;2;3:4l).
The command, the processors the run may use (run it under taskset to choose them) and
which of them share a last-level cache are printed first.

Every command writes a fresh output file, created inside its own timing. The commands run
in turn, round after round; the ratios are taken round by round and their median reported,
so that they hold on a machine whose speed drifts.

The input is written in large writes (1 MiB) or small ones (4 KiB, --input-writes small):
the page cache may keep the two in pages of different sizes, which read at different speeds.

    python3 bench/end_to_end.py [--build build/gcc] [--size-mib 256] [--rounds 5]
                                [--input-writes large|small] [--output FILE]
                                [--pairs nes:2p,md:snes4]
"""
import argparse
import glob
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = [f"{bpp}{layout}" for bpp in (2, 3, 4, 8) for layout in "pl"]


def format_table(tilvex_image):
    """Tile bytes of every name and alias, in lower case, from `tilvex-image formats`."""
    listing = subprocess.run([tilvex_image, "formats"], stdout=subprocess.PIPE, text=True, check=True).stdout
    lines = listing.splitlines()
    also, bpp = lines[0].index("ALSO"), lines[0].index("BPP")
    table = {}
    for line in lines[1:]:
        if not line:
            break  # the rows end at the first empty line
        if line[0].isspace():
            continue
        size = int(line[bpp:].split()[1])
        for name in [line[:also]] + line[also:bpp].split(","):
            if name.strip():
                table[name.strip().lower()] = size
    return table


def tile_bytes(mode, table):
    """8 bytes a bit of a pixel: by name or alias, by a description's planes, else by the
    two-character rule (the first character the bits)."""
    if mode.lower() in table:
        return table[mode.lower()]
    if mode.lower().startswith("planes:"):
        return 8 * len(re.findall(r"\d+", mode))
    return 8 * int(mode[0])


def split_pairs(text):
    """IN:OUT pairs separated by commas; a description keeps the colon after "planes"."""
    pairs = []
    for pair in text.split(","):
        parts = pair.split(":")
        modes = []
        while parts:
            part = parts.pop(0)
            if part.lower() == "planes" and parts:
                part += ":" + parts.pop(0)
            modes.append(part)
        if len(modes) != 2:
            sys.exit(f"not a pair IN:OUT: {pair}")
        pairs.append(tuple(modes))
    return pairs


def cpu_list(cpus):
    """0-3,8 style."""
    cpus = sorted(cpus)
    runs = []
    for cpu in cpus:
        if runs and cpu == runs[-1][1] + 1:
            runs[-1][1] = cpu
        else:
            runs.append([cpu, cpu])
    return ",".join(f"{a}" if a == b else f"{a}-{b}" for a, b in runs)


def affinity():
    """The processors this process may use, and which of them share a last-level cache."""
    cpus = os.sched_getaffinity(0)
    groups = {}
    for cpu in cpus:
        caches = sorted(glob.glob(f"/sys/devices/system/cpu/cpu{cpu}/cache/index*/level"))
        shared = "unknown"
        if caches:
            levels = [(int(open(path).read()), os.path.dirname(path)) for path in caches]
            last = max(levels)[1]
            try:
                shared = open(os.path.join(last, "shared_cpu_list")).read().strip()
            except OSError:
                pass
        groups.setdefault(shared, []).append(cpu)
    sharing = "; ".join(f"{cpu_list(members)}: last-level cache shared by {shared}" for shared, members in groups.items())
    return cpus, sharing


def timed(argv, target, to_stdout=False):
    """Seconds that `argv` takes to write a fresh `target` (on its standard output, for cat)."""
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    if to_stdout:
        with open(target, "wb") as out:
            subprocess.run(argv, stdout=out, check=True)
    else:
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_kib(argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, check=True)
        return int(report.read().split()[-1])


def machine(tilvex):
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            model = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    compiler = subprocess.run(["c++", "--version"], stdout=subprocess.PIPE, text=True).stdout.splitlines()[0]
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, {compiler}; load average at the start {load}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/gcc")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--input-writes", choices=("large", "small"), default="large")
    parser.add_argument("--output", help="also write the results table (Markdown) to this file")
    parser.add_argument("--pairs", help="only these pairs, IN:OUT separated by commas (nes:2p,2p:2l); "
                                        "every pair of the eight by default")
    options = parser.parse_args()
    tilvex = os.path.abspath(os.path.join(options.build, "tile_converter", "tilvex"))
    floor = os.path.abspath(os.path.join(options.build, "bench", "io_floor"))
    table = format_table(os.path.abspath(os.path.join(options.build, "tile_image", "tilvex-image")))
    pairs = (split_pairs(options.pairs) if options.pairs
             else [(inmode, outmode) for inmode in FORMATS for outmode in FORMATS])
    cpus, sharing = affinity()

    write_size = (1 << 20) if options.input_writes == "large" else 4096
    floors = {"floor": [], "pipelined": ["--pipelined"], "reserved": ["--reserved"],
              "reserved pipelined": ["--pipelined", "--reserved"], "fair": ["--fair", "--reserved"],
              "fair pipelined": ["--fair", "--pipelined", "--reserved"]}
    command = f"taskset -c {cpu_list(cpus)} python3 " + " ".join(shlex.quote(arg) for arg in sys.argv)
    lines = [f"Command: `{command}`",
             f"Processors: {len(cpus)} ({cpu_list(cpus)}) of {os.cpu_count()}; {sharing}",
             f"Machine: {machine(tilvex)}",
             f"Input: {options.size_mib} MiB of random bytes, written in {write_size // 1024} KiB writes, in the page "
             f"cache; {options.rounds} rounds; tilvex with colour offset 1; every output a new file in the same "
             f"folder. Times are medians; ratios are medians of the ratios of each round.", "",
             "| pair | tilvex s | floor s | pipelined s | reserved s | reserved pipelined s | fair s | fair pipelined s "
             "| cat s | tilvex / floor | tilvex / pipelined | tilvex / reserved | tilvex / reserved pipelined "
             "| tilvex / fair | tilvex / fair pipelined | tilvex / cat |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    print("\n".join(lines), flush=True)
    ratios = {name: [] for name in list(floors) + ["cat"]}
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.bin")
        target = os.path.join(folder, "out.bin")
        with open(source, "wb") as f:
            for _ in range(options.size_mib):
                block = os.urandom(1 << 20)
                for at in range(0, len(block), write_size):
                    f.write(block[at:at + write_size])
                    f.flush()
        with open(source, "rb") as f:  # into the page cache
            while f.read(1 << 24):
                pass
        for inmode, outmode in pairs:
            in_size, out_size = tile_bytes(inmode, table), tile_bytes(outmode, table)
            runs = {name: [] for name in ["tilvex"] + list(ratios)}
            sizes = [str(in_size), str(out_size)]
            for _ in range(options.rounds):
                runs["tilvex"].append(timed([tilvex, inmode, outmode, source, target, "1"], target))
                for name, flags in floors.items():
                    runs[name].append(timed([floor] + flags + sizes + [source, target], target))
                runs["cat"].append(timed(["cat", source], target, to_stdout=True))
            median = {name: statistics.median(times) for name, times in runs.items()}
            pair = f"{inmode} to {outmode}"
            # Each ratio taken round by round, then its median.
            to = {name: statistics.median(t / b for t, b in zip(runs["tilvex"], runs[name])) for name in ratios}
            for name in ratios:
                ratios[name].append((to[name], pair))
            line = ("| " + " | ".join([pair] + [f"{median[name]:.3f}" for name in runs] +
                                      [f"{to[name]:.2f}" for name in ratios]) + " |")
            lines.append(line)
            print(line, flush=True)
        os.remove(target)

        peaks = []
        for mib in (1, 16, 256, 1024):
            path = os.path.join(folder, f"sparse{mib}.bin")
            with open(path, "wb") as f:
                f.truncate(mib << 20)
            peaks.append((mib, min(peak_kib([tilvex, "8p", "2l", path, os.devnull]) for _ in range(3))))
            os.remove(path)

    def spread(name):
        values = ratios[name]
        worst = max(values)
        return f"median {statistics.median(r for r, _ in values):.2f}, worst {worst[0]:.2f} ({worst[1]})"

    def within(name, bound):
        return sum(1 for ratio, _ in ratios[name] if ratio <= bound)

    count = len(pairs)
    summary = ["", f"tilvex / sequential floor: {spread('floor')}; {within('floor', 1.0)} of {count} pairs at most 1.0",
               f"tilvex / pipelined floor: {spread('pipelined')}; {within('pipelined', 1.1)} of {count} pairs within 1.1",
               f"tilvex / reserved floor: {spread('reserved')}; {within('reserved', 1.0)} of {count} pairs at most 1.0",
               f"tilvex / reserved pipelined floor: {spread('reserved pipelined')}; "
               f"{within('reserved pipelined', 1.1)} of {count} pairs within 1.1",
               f"tilvex / fair floor: {spread('fair')}; {within('fair', 1.1)} of {count} pairs within 1.1",
               f"tilvex / fair pipelined floor: {spread('fair pipelined')}; "
               f"{within('fair pipelined', 1.1)} of {count} pairs within 1.1",
               f"tilvex / cat: {spread('cat')}",
               "Load average at the end: " + ", ".join(f"{value:.1f}" for value in os.getloadavg()),
               "Peak resident memory, 8p to 2l of a sparse input (least of 3 runs): " +
               ", ".join(f"{kib} KiB for {mib} MiB" for mib, kib in peaks)]
    lines += summary
    print("\n".join(summary))
    if options.output:
        with open(options.output, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
