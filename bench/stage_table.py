#!/usr/bin/env python3
"""What bounds each pair: bench/stage_times for all 64 pairs of the eight formats (or the
pairs given) on one input, as a Markdown table with the slowest stage of each and the whole
conversion over it, then a summary line. The input is random bytes written in 1 MiB writes
and read once into the page cache. The command, the processors the run may use (run it
under taskset to choose them) and the load average are printed first.

    python3 bench/stage_table.py [--build build/gcc] [--size-mib 128] [--rounds 7]
                                 [--pairs 2p:2p,8l:8l]
"""
import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

from end_to_end import FORMATS, affinity, cpu_list, split_pairs

LINE = re.compile(r"whole ([\d.]+) ms, reads ([\d.]+) ms, writes ([\d.]+) ms, conversion alone ([\d.]+) ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/gcc")
    parser.add_argument("--size-mib", type=int, default=128)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--pairs", help="only these pairs, IN:OUT separated by commas")
    options = parser.parse_args()
    program = os.path.abspath(os.path.join(options.build, "bench", "stage_times"))
    pairs = (split_pairs(options.pairs) if options.pairs
             else [(inmode, outmode) for inmode in FORMATS for outmode in FORMATS])
    cpus, sharing = affinity()
    command = f"taskset -c {cpu_list(cpus)} python3 " + " ".join(shlex.quote(arg) for arg in sys.argv)
    print(f"Command: `{command}`")
    print(f"Processors: {len(cpus)} ({cpu_list(cpus)}) of {os.cpu_count()}; {sharing}")
    print("Load average at the start: " + ", ".join(f"{value:.1f}" for value in os.getloadavg()))
    print(f"Input: {options.size_mib} MiB of random bytes; medians of {options.rounds} runs, ms.")
    print()
    print("| pair | whole | reads | writes | conversion alone | slowest stage | whole / slowest | converting threads |")
    print("|---|---|---|---|---|---|---|---|")
    bounds, slowest_counts, threads = [], {}, 0
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.bin")
        with open(source, "wb") as f:
            for _ in range(options.size_mib):
                f.write(os.urandom(1 << 20))
        with open(source, "rb") as f:
            while f.read(1 << 24):
                pass
        for inmode, outmode in pairs:
            output = subprocess.run([program, inmode, outmode, source, os.path.join(folder, "out.bin"),
                                     str(options.rounds)], stdout=subprocess.PIPE, text=True, check=True).stdout
            whole, reads, writes, alone = (float(value) for value in LINE.search(output).groups())
            stages = {"reads": reads, "writes": writes, "conversion": alone}
            slowest = max(stages, key=stages.get)
            bound = whole / stages[slowest]
            bounds.append((bound, f"{inmode} to {outmode}"))
            slowest_counts[slowest] = slowest_counts.get(slowest, 0) + 1
            started = "(converting threads)" in output
            threads += started
            print(f"| {inmode} to {outmode} | {whole:.1f} | {reads:.1f} | {writes:.1f} | {alone:.1f} | {slowest} "
                  f"| {bound:.2f} | {'yes' if started else ''} |", flush=True)
    counts = ", ".join(f"{name} in {count}" for name, count in sorted(slowest_counts.items()))
    print()
    print(f"whole / slowest: median {statistics.median(b for b, _ in bounds):.2f}, from {min(bounds)[0]:.2f} "
          f"to {max(bounds)[0]:.2f}; slowest: {counts}; converting threads in {threads} pairs")
    print("Load average at the end: " + ", ".join(f"{value:.1f}" for value in os.getloadavg()))


if __name__ == "__main__":
    sys.exit(main())
