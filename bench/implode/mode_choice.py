#!/usr/bin/env python3
"""How well `ql_pack -c` picks the literal mode and dictionary of each file.

Packs DIRECTORY with `ql_pack -c` (into a temporary copy's archive) and compresses every
file in all six modes at the best level with dcl_implode_files; prints, per file, the
smallest of the six streams beside the stream ql_pack wrote, and the totals. Target:
every chosen stream within 1% of the best of the six.

Usage: mode_choice.py BUILD_DIR DIRECTORY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MODES = ["binary.1k", "binary.2k", "binary.4k", "ascii.1k", "ascii.2k", "ascii.4k"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, directory = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(directory) if os.path.isfile(os.path.join(directory, n)))
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "d")
        shutil.copytree(directory, tree)
        out = subprocess.run([os.path.join(build, "pak_builder/ql_pack"), "-c", tree],
                             check=True, capture_output=True, text=True).stdout
    chosen = {m[1]: int(m[3]) for m in re.finditer(r"pack : (.+?) : (\d+) -> (\d+)", out)}
    files = [os.path.join(directory, n) for n in names]
    six = {}
    out = subprocess.run([os.path.join(build, "bench/implode/dcl_implode_files")] + MODES + ["--"] + files,
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        path, mode, size = line.rsplit(" ", 2)
        six.setdefault(os.path.basename(path), {})[mode] = int(size)
    total_best = total_chosen = 0
    worst = 0.0
    for name in names:
        if name not in chosen:
            print(f"{name:<32} stored")
            continue
        best_mode = min(six[name], key=six[name].get)
        best = six[name][best_mode]
        over = 100.0 * (chosen[name] / best - 1)
        worst = max(worst, over)
        total_best += best
        total_chosen += chosen[name]
        print(f"{name:<32} best of six {best:>10} ({best_mode:<9}) chosen {chosen[name]:>10} {over:+.2f}%")
    if total_best:
        print(f"total: best of six {total_best}, chosen {total_chosen} ({100.0 * (total_chosen / total_best - 1):+.3f}%), "
              f"worst file {worst:+.2f}% (target <= +1%)")


if __name__ == "__main__":
    main()
