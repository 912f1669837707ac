#!/usr/bin/env python3
"""Speed of ql_import against the copy floor, runs paired.

Generates 2,000 layer maps (128 x 224: a 128 x 128 tile and its reduced copies; two layers;
256-colour palette) and 2,000 masks (128 x 224, run-length coded, palette), the inputs of
bench/layers, and lets ql_data make their images once. Then, round by round, runs
  A: ql_import -o out '*.btm' '*.rbt'   (reads every image and template, writes every file)
  B: cp -t copy <the 4,000 files>       (the bytes ql_import writes, into a fresh directory)
  C: cp -t copy <files and images>      (the bytes ql_import reads, into a fresh directory)
and prints the ratios A / B and A / C round by round, with their median, min and max
(target: A / B of 2 or less), both for elapsed time and for CPU time (user + system, which
a busy shared machine disturbs less).
Peak memory (maximum resident set, from /usr/bin/time) is measured on the first 200 and on
all 2,000 pairs of files: flat means the two are about the same.

Usage: import_vs_cp.py path/to/ql_data path/to/ql_import [--count N] [--pairs P]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layers"))
import convert_vs_cp  # noqa: E402  (bench/layers: the same maps and masks)


def generate(directory, count):
    """Writes the inputs of bench/layers into `directory`; gives their names."""
    convert_vs_cp.generate(directory, count)
    return sorted(os.listdir(directory))


def timed(command, cwd):
    """Elapsed and CPU seconds (user + system) of one run."""
    before = os.times()
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    after = os.times()
    return elapsed, (after.children_user - before.children_user) + (after.children_system - before.children_system)


def summary(label, ratios):
    return "%s: %s   median %.2f (min %.2f, max %.2f)" % (
        label, " ".join("%.2f" % r for r in ratios), statistics.median(ratios), min(ratios), max(ratios))


def peak_kib(command, cwd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ql_data")
    parser.add_argument("ql_import")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()
    ql_data, ql_import = os.path.abspath(args.ql_data), os.path.abspath(args.ql_import)
    work = tempfile.mkdtemp(prefix="ql_bench_import_")
    try:
        source = os.path.join(work, "in")
        os.mkdir(source)
        names = generate(source, args.count)
        subprocess.run([ql_data, "*.*"], cwd=source, check=True, stdout=subprocess.DEVNULL)
        out, copy = os.path.join(work, "out"), os.path.join(work, "copy")
        images = sorted(n for n in os.listdir(source) if n.endswith(".tga"))
        importing = [ql_import, "-o", out, "*.btm", "*.rbt"]
        runs = {"import": [], "cp written": [], "cp read": []}
        for _ in range(args.pairs):
            shutil.rmtree(out, ignore_errors=True)
            runs["import"].append(timed(importing, source))
            for label, files in (("cp written", names), ("cp read", names + images)):
                shutil.rmtree(copy, ignore_errors=True)
                os.mkdir(copy)
                runs[label].append(timed(["cp", "-t", copy] + files, source))
        for name in names:  # unedited images: every file must come back as it was
            with open(os.path.join(source, name), "rb") as a, open(os.path.join(out, name), "rb") as b:
                if a.read() != b.read():
                    raise SystemExit("%s did not come back byte for byte" % name)

        few = os.path.join(work, "few")
        os.mkdir(few)
        for i in range(min(200, args.count)):
            for stem in ("map%04d.btm" % i, "mask%04d.rbt" % i):
                for suffix in ("", ".tga", "_h.tga"):
                    if os.path.exists(os.path.join(source, stem + suffix)):
                        shutil.copy(os.path.join(source, stem + suffix), few)
        shutil.rmtree(out, ignore_errors=True)
        peak_few = peak_kib([ql_import, "-o", out, "*.btm", "*.rbt"], few)
        shutil.rmtree(out, ignore_errors=True)
        peak_all = peak_kib(importing, source)

        written = sum(os.path.getsize(os.path.join(source, n)) for n in names)
        print("inputs: %d layer maps and %d masks, %d x %d, with the images ql_data made of them"
              % (args.count, args.count, convert_vs_cp.WIDTH, convert_vs_cp.HEIGHT))
        print("files written: %d, %.1f MB" % (len(names), written / 1e6))
        for label, values in runs.items():
            print("%-10s: elapsed median %.3f s, CPU median %.3f s" % (
                label, statistics.median(v[0] for v in values), statistics.median(v[1] for v in values)))
        for kind, index in (("elapsed", 0), ("CPU", 1)):
            for peer in ("cp written", "cp read"):
                ratios = [a[index] / b[index] for a, b in zip(runs["import"], runs[peer])]
                print(summary("%-7s ql_import / %-10s" % (kind, peer), ratios))
        print("target: ql_import / cp written <= 2")
        print("peak memory: %d KiB for %d pairs of files, %d KiB for %d" % (peak_few, min(200, args.count), peak_all, args.count))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
