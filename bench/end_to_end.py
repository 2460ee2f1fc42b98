#!/usr/bin/env python3
"""End-to-end speed of tilvex for all 64 format pairs, against the floor of its design
(the same per-tile requests with no codec work) and against cat, as ratios measured in the
same run; and its peak memory for a small and a large input.

    python3 bench/end_to_end.py [--build build/gcc] [--size-mib 256] [--repeats 5] [--output FILE]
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


def timed(argv, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(argv, stdout=stdout, check=True)
    return time.perf_counter() - start


def peak_kib(argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, check=True)
        return int(report.read().split()[-1])


def machine():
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
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--output", help="also write the results table (Markdown) to this file")
    options = parser.parse_args()
    tilvex = os.path.abspath(os.path.join(options.build, "tile_converter", "tilvex"))
    floor = os.path.abspath(os.path.join(options.build, "bench", "io_floor"))

    lines = [f"Machine: {machine()}", f"Input: {options.size_mib} MiB of random bytes; medians of "
             f"{options.repeats} runs; tilvex with colour offset 1; output to a file in the same folder.", "",
             "| pair | tilvex s | floor s | cat s | tilvex / floor | tilvex / cat |", "|---|---|---|---|---|---|"]
    print("\n".join(lines), flush=True)
    worst = 0.0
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
                for _ in range(options.repeats):
                    runs["tilvex"].append(timed([tilvex, inmode, outmode, source, target, "1"]))
                    runs["floor"].append(timed([floor, str(in_size), str(out_size), source, target]))
                    with open(target, "wb") as out:
                        runs["cat"].append(timed(["cat", source], stdout=out))
                median = {name: statistics.median(times) for name, times in runs.items()}
                ratio_floor = median["tilvex"] / median["floor"]
                worst = max(worst, ratio_floor)
                line = (f"| {inmode} to {outmode} | {median['tilvex']:.3f} | {median['floor']:.3f} | "
                        f"{median['cat']:.3f} | {ratio_floor:.2f} | {median['tilvex'] / median['cat']:.2f} |")
                lines.append(line)
                print(line, flush=True)

        small = os.path.join(folder, "small.bin")
        large = os.path.join(folder, "large.bin")
        for path, size in ((small, 1 << 20), (large, 1 << 30)):
            with open(path, "wb") as f:
                f.truncate(size)
        peaks = {name: min(peak_kib([tilvex, "8p", "2l", path, os.devnull]) for _ in range(3))
                 for name, path in (("1 MiB", small), ("1 GiB", large))}
    summary = ["", f"Worst tilvex / floor: {worst:.2f}",
               f"Peak resident memory (least of 3 runs): {peaks['1 MiB']} KiB for 1 MiB, {peaks['1 GiB']} KiB for 1 GiB"]
    lines += summary
    print("\n".join(summary))
    if options.output:
        with open(options.output, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
