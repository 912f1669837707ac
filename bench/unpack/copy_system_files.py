#!/usr/bin/env python3
"""Makes the compressed benchmark's input from files we did not make: copies of the regular
files under /usr/share and /usr/lib (text, images, libraries, data), about 10,000 of them and
200 MB in all, into one flat directory. Files are taken in sorted path order, one of every
few so that every kind of file is met, and named NNNNN_BASENAME so that names stay unique.
Files over 4 MiB are left out, so that no single file dominates. The same system gives the
same tree.

Usage: copy_system_files.py DIRECTORY [--files N] [--megabytes M]
"""
import argparse
import os
import shutil

MIB = 1 << 20


def candidates():
    for root in ("/usr/share", "/usr/lib"):
        for directory, subdirectories, files in os.walk(root):
            subdirectories.sort()
            for name in sorted(files):
                path = os.path.join(directory, name)
                try:
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    size = os.path.getsize(path)
                except OSError:
                    continue
                if 0 < size <= 4 * MIB and os.access(path, os.R_OK):
                    yield path, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--megabytes", type=int, default=200)
    args = parser.parse_args()

    found = list(candidates())
    total_found = sum(size for _, size in found)
    budget = args.megabytes * MIB
    # One file from each run of k in path order (k such that about `files` runs remain), the
    # same rank by size in every run: the lowest rank whose total reaches the byte budget.
    # So the sample meets both the count and the bytes with every kind of file in it.
    step = max(1, len(found) // args.files)
    windows = [sorted(found[start:start + step], key=lambda item: item[1])
               for start in range(0, len(found), step)][: args.files]
    for quantile in [q / 20 for q in range(10, 21)]:
        chosen = [window[min(len(window) - 1, int(quantile * len(window)))] for window in windows]
        if sum(size for _, size in chosen) >= budget:
            break
    os.makedirs(args.directory, exist_ok=True)
    total = 0
    for index, (path, size) in enumerate(chosen):
        target = os.path.join(args.directory, "%05d_%s" % (index, os.path.basename(path)))
        shutil.copyfile(path, target)
        total += size
    print("copied %d of %d files (%.1f of %.1f MiB) from /usr/share and /usr/lib"
          % (len(chosen), len(found), total / MIB, total_found / MIB))


if __name__ == "__main__":
    main()
