#!/usr/bin/env python3
"""End-to-end speed of tilvex for all 64 format pairs against the I/O floor of each pair
(bench/io_floor: the same input read in large blocks and as many output bytes written,
with no codec work) and against cat; and its peak memory for a small and a large input.

Every command writes a fresh output file, created inside its own timing. The commands run
in turn, round after round; the ratios are taken round by round and their median reported,
so that they hold on a machine whose speed drifts.

    python3 bench/end_to_end.py [--build build/gcc] [--size-mib 256] [--rounds 5] [--output FILE]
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
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, {compiler}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/gcc")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--output", help="also write the results table (Markdown) to this file")
    options = parser.parse_args()
    tilvex = os.path.abspath(os.path.join(options.build, "tile_converter", "tilvex"))
    floor = os.path.abspath(os.path.join(options.build, "bench", "io_floor"))

    lines = [f"Machine: {machine(tilvex)}",
             f"Input: {options.size_mib} MiB of random bytes in the page cache; {options.rounds} rounds; tilvex "
             f"with colour offset 1; every output a new file in the same folder. Times are medians; ratios are "
             f"medians of the ratios of each round.", "",
             "| pair | tilvex s | floor s | cat s | tilvex / floor | tilvex / cat |", "|---|---|---|---|---|---|"]
    print("\n".join(lines), flush=True)
    ratios = []
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.bin")
        target = os.path.join(folder, "out.bin")
        with open(source, "wb") as f:
            for _ in range(options.size_mib):
                f.write(os.urandom(1 << 20))
        with open(source, "rb") as f:  # into the page cache
            while f.read(1 << 24):
                pass
        for inmode in FORMATS:
            for outmode in FORMATS:
                in_size, out_size = 8 * int(inmode[0]), 8 * int(outmode[0])
                runs = {"tilvex": [], "floor": [], "cat": []}
                for _ in range(options.rounds):
                    runs["tilvex"].append(timed([tilvex, inmode, outmode, source, target, "1"], target))
                    runs["floor"].append(timed([floor, str(in_size), str(out_size), source, target], target))
                    runs["cat"].append(timed(["cat", source], target, to_stdout=True))
                median = {name: statistics.median(times) for name, times in runs.items()}
                to_floor = statistics.median(t / f for t, f in zip(runs["tilvex"], runs["floor"]))
                to_cat = statistics.median(t / c for t, c in zip(runs["tilvex"], runs["cat"]))
                ratios.append((to_floor, f"{inmode} to {outmode}"))
                line = (f"| {inmode} to {outmode} | {median['tilvex']:.3f} | {median['floor']:.3f} | "
                        f"{median['cat']:.3f} | {to_floor:.2f} | {to_cat:.2f} |")
                lines.append(line)
                print(line, flush=True)
        os.remove(target)

        small = os.path.join(folder, "small.bin")
        large = os.path.join(folder, "large.bin")
        for path, size in ((small, 1 << 20), (large, 1 << 30)):
            with open(path, "wb") as f:
                f.truncate(size)
        peaks = {name: min(peak_kib([tilvex, "8p", "2l", path, os.devnull]) for _ in range(3))
                 for name, path in (("1 MiB", small), ("1 GiB", large))}
    worst = max(ratios)
    within = sum(1 for ratio, _ in ratios if ratio <= 1.25)
    summary = ["", f"tilvex / floor: median {statistics.median(r for r, _ in ratios):.2f}, worst {worst[0]:.2f} "
               f"({worst[1]}), {within} of {len(ratios)} pairs within 1.25",
               f"Peak resident memory (least of 3 runs): {peaks['1 MiB']} KiB for 1 MiB, {peaks['1 GiB']} KiB for 1 GiB"]
    lines += summary
    print("\n".join(summary))
    if options.output:
        with open(options.output, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
