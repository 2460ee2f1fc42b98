#!/usr/bin/env python3
"""End-to-end speed of tilvex for all 64 pairs of the eight formats (or the pairs given)
against four I/O floors of each pair
(bench/io_floor: the same input read in the converter's blocks and as many output bytes
written, with no codec work; sequential, one block read and then written, and pipelined,
the reads and the writes overlapped on two threads; each of them also with the output's
final size reserved first, as tilvex reserves it) and against cat; and its peak memory for
inputs from 1 MiB to 1 GiB.

Every command writes a fresh output file, created inside its own timing. The commands run
in turn, round after round; the ratios are taken round by round and their median reported,
so that they hold on a machine whose speed drifts.

The input is written in large writes (1 MiB) or small ones (4 KiB, --input-writes small):
the page cache may keep the two in pages of different sizes, which read at different speeds.

    python3 bench/end_to_end.py [--build build/gcc] [--size-mib 256] [--rounds 5]
                                [--input-writes large|small] [--output FILE]
                                [--pairs nes:2p,2p:2l]
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

FORMATS = [f"{bpp}{layout}" for bpp in (2, 3, 4, 8) for layout in "pl"]
# The bits per pixel of the console formats; the eight's is their first character.
CONSOLE_BPP = {"1bpp": 1, "nes": 2, "sms": 4, "gba": 4, "vb": 2, "ngp": 2}


def tile_bytes(mode):
    return 8 * CONSOLE_BPP.get(mode) if mode in CONSOLE_BPP else 8 * int(mode[0])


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

    write_size = (1 << 20) if options.input_writes == "large" else 4096
    floors = {"floor": [], "pipelined": ["--pipelined"], "reserved": ["--reserved"],
              "reserved pipelined": ["--pipelined", "--reserved"]}
    lines = [f"Machine: {machine(tilvex)}",
             f"Input: {options.size_mib} MiB of random bytes, written in {write_size // 1024} KiB writes, in the page "
             f"cache; {options.rounds} rounds; tilvex with colour offset 1; every output a new file in the same "
             f"folder. Times are medians; ratios are medians of the ratios of each round.", "",
             "| pair | tilvex s | floor s | pipelined s | reserved s | reserved pipelined s | cat s | tilvex / floor "
             "| tilvex / pipelined | tilvex / reserved | tilvex / reserved pipelined | tilvex / cat |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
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
        pairs = ([tuple(pair.split(":")) for pair in options.pairs.split(",")] if options.pairs
                 else [(inmode, outmode) for inmode in FORMATS for outmode in FORMATS])
        for inmode, outmode in pairs:
            in_size, out_size = tile_bytes(inmode), tile_bytes(outmode)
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
