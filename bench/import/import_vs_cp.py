#!/usr/bin/env python3
"""Speed of ql_import against the copy floor, runs paired (bench/paired.py).

Generates 2,000 layer maps (128 x 224: a 128 x 128 tile and its reduced copies; two layers;
256-colour palette) and 2,000 masks (128 x 224, run-length coded, palette), the inputs of
bench/layers, and lets ql_data make their images once. Then, round by round, runs
  ql_import -o out '*.btm' '*.rbt'   (reads every image and template, writes every file)
  cp written: cp -t copy <the 4,000 files>        (the bytes ql_import writes)
  cp read:    cp -t copy <files and images>       (the bytes ql_import reads)
each into a fresh directory, and prints the ratios round by round, median (min-max), for CPU
time, wall time and peak memory. The target is ql_import / cp read of 2 or less: cp of the
bytes imported, the images ql_data made and their maps and masks. cp written is shown
beside it as a bound no import can reach: an import reads five times the bytes it writes,
and its system time alone (the reading, opening and writing) exceeds cp written's whole run.
Peak memory is also measured on the first 200 and on all 2,000 pairs of files: flat means
the two are about the same.

Usage: import_vs_cp.py path/to/ql_data path/to/ql_import [--count N] [--runs R]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layers"))
import convert_vs_cp  # noqa: E402  (bench/layers: the same maps and masks)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import paired  # noqa: E402  (bench/paired.py)


def generate(directory, count):
    """Writes the inputs of bench/layers into `directory`; gives their names."""
    convert_vs_cp.generate(directory, count)
    return sorted(os.listdir(directory))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ql_data")
    parser.add_argument("ql_import")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    ql_data, ql_import = os.path.abspath(args.ql_data), os.path.abspath(args.ql_import)
    work = tempfile.mkdtemp(prefix="ql_bench_import_")
    try:
        source, out, copy = (os.path.join(work, name) for name in ("in", "out", "copy"))
        os.mkdir(source)
        names = generate(source, args.count)
        subprocess.run([ql_data, "*.*"], cwd=source, check=True, stdout=subprocess.DEVNULL)
        images = sorted(n for n in os.listdir(source) if n.endswith(".tga"))
        written = sum(os.path.getsize(os.path.join(source, n)) for n in names)
        read = written + sum(os.path.getsize(os.path.join(source, n)) for n in images)

        def importing(directory):
            return paired.Command("ql_import", [ql_import, "-o", out, "*.btm", "*.rbt"], cwd=directory,
                                  prepare=lambda: shutil.rmtree(out, ignore_errors=True))

        def copying(label, files):
            return paired.Command(label, ["cp", "-t", copy] + files, cwd=source,
                                  prepare=lambda: convert_vs_cp.fresh_directory(copy))

        print("inputs: %d layer maps and %d masks, %d x %d, with the images ql_data made of them"
              % (args.count, args.count, convert_vs_cp.WIDTH, convert_vs_cp.HEIGHT))
        print("files written: %d, %.1f MB; files read: %d, %.1f MB"
              % (len(names), written / 1e6, len(names) + len(images), read / 1e6))
        chosen = paired.compare(importing(source), [[copying("cp written", names)],
                                                    [copying("cp read", names + images)]], args.runs)
        ratios = chosen[1][1]
        print("target: ql_import / cp read <= 2 (median CPU %.2f, wall %.2f)" %
              (statistics.median(ratios["cpu"]), statistics.median(ratios["wall"])))

        run = importing(source)
        run.prepare = None
        paired.run_once(run)  # unedited images: every file must come back as it was
        for name in names:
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
        peak_few = paired.run_once(importing(few)).peak_mib
        peak_all = paired.run_once(importing(source)).peak_mib
        print("peak memory: %.1f MiB for %d pairs of files, %.1f MiB for %d"
              % (peak_few, min(200, args.count), peak_all, args.count))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
