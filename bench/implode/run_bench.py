#!/usr/bin/env python3
"""DCL Implode compression: ratio and speed, in one run.

Ratio: the three inputs of the independent fixture set (dcl-peer) in both literal modes
and all three dictionaries (18 streams) at both levels, every stream expanded again and
compared (--verify). Printed beside the README's columns: the independent compressor's
stream, and the computed greedy and optimal parses. Targets: best level total at most
6,080,000 bytes and no stream more than 1% above its optimal-parse figure; fast level
total at most 6,500,000.

Speed: CPU time (user + system) of compressing all 18 streams, against gzip compressing
the same three inputs six times over (the same bytes in) in one process: the best level
against gzip -9, the fast level against gzip -1. The runs alternate (ours, gzip, ours,
gzip, ...) and the ratio is taken pair by pair; the median and the range are printed.
Targets: best level at least half as fast as gzip -9, fast level at least as fast as
gzip -1.

Usage: run_bench.py BUILD_DIR [FIXTURE_DIR] [--pairs N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

MODES = ["binary.1k", "binary.2k", "binary.4k", "ascii.1k", "ascii.2k", "ascii.4k"]
INPUTS = ["code", "game", "text"]


def readme_columns(fixtures):
    columns = {}
    with open(os.path.join(fixtures, "README.md"), encoding="utf-8") as readme:
        for line in readme:
            m = re.match(r"\| `(\w+)\.(\w+\.\w+)\.imp` \| (\d+) \| (\d+) \| (\d+)", line)
            if m:
                columns[(m[1], m[2])] = (int(m[3]), int(m[4]), int(m[5]))
    return columns


def sizes(tool, fixtures, fast):
    files = [os.path.join(fixtures, name + ".plain") for name in INPUTS]
    args = [tool] + (["--fast"] if fast else []) + ["--verify"] + MODES + ["--"] + files
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        path, mode, size = line.split()
        result[(os.path.basename(path).split(".")[0], mode)] = int(size)
    return result


def cpu_seconds(args):
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(args, stdout=null)
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit("failed: " + " ".join(args))
    return usage.ru_utime + usage.ru_stime


def paired(ours, peer, pairs):
    ratios = []
    for _ in range(pairs):
        a = cpu_seconds(ours)
        b = cpu_seconds(peer)
        ratios.append(b / a)  # above 1: ours is faster
    return statistics.median(ratios), min(ratios), max(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("fixtures", nargs="?", default=os.path.join(os.path.dirname(__file__), "../../../shared/fixtures/dcl-peer"))
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench/implode/dcl_implode_files")
    columns = readme_columns(args.fixtures)
    best = sizes(tool, args.fixtures, fast=False)
    fast = sizes(tool, args.fixtures, fast=True)

    print(f"{'stream':<18} {'peer':>9} {'greedy':>9} {'optimal':>9} {'best':>9} {'vs opt':>7} {'fast':>9}")
    totals = [0] * 5
    worst = -100.0
    for key in sorted(columns):
        peer, greedy, optimal = columns[key]
        over = 100.0 * (best[key] / optimal - 1)
        worst = max(worst, over)
        print(f"{key[0] + '.' + key[1]:<18} {peer:>9} {greedy:>9} {optimal:>9} {best[key]:>9} {over:>+6.2f}% {fast[key]:>9}")
        for i, value in enumerate((peer, greedy, optimal, best[key], fast[key])):
            totals[i] += value
    print(f"{'total':<18} {totals[0]:>9} {totals[1]:>9} {totals[2]:>9} {totals[3]:>9} {'':>7} {totals[4]:>9}")
    print(f"best level: total {totals[3]} (target <= 6080000: {'met' if totals[3] <= 6080000 else 'MISSED'}), "
          f"worst stream {worst:+.2f}% over its optimal parse (target <= +1%: {'met' if worst <= 1.0 else 'MISSED'})")
    print(f"fast level: total {totals[4]} (target <= 6500000: {'met' if totals[4] <= 6500000 else 'MISSED'})")

    files = [os.path.join(args.fixtures, name + ".plain") for name in INPUTS]
    for level, gzip_level, target in (("best", "-9", 0.5), ("fast", "-1", 1.0)):
        ours = [tool] + (["--fast"] if level == "fast" else []) + MODES + ["--"] + files
        peer = ["gzip", gzip_level, "-c"] + files * len(MODES)
        median, low, high = paired(ours, peer, args.pairs)
        verdict = "met" if median >= target else "MISSED"
        print(f"speed, {level} level vs gzip {gzip_level}: {median:.2f}x ({low:.2f}-{high:.2f}, {args.pairs} pairs; "
              f"target >= {target}x: {verdict})")


if __name__ == "__main__":
    main()
