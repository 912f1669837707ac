#!/usr/bin/env python3
"""`ql_pack -c` against `zip -r -6` on a mixed tree of system files, runs paired (bench/paired.py).

The tree: one flat directory (ql_pack takes no subdirectories) of about 200 MiB of regular
files, taken in turn from /usr/lib/python3, /usr/share/perl, /usr/lib/x86_64-linux-gnu,
/usr/share/doc, /usr/share/man and /usr/share/i18n (text, shared libraries, compressed
pages), each named by its path. Targets: ql_pack -c at most twice zip's CPU time, and at
most its wall time on four threads. The archive sizes follow.

Usage: pack_vs_zip.py BUILD_DIR [--runs N] [--mib N]
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import paired  # noqa: E402  (bench/paired.py)

ROOTS = ["/usr/lib/python3", "/usr/share/perl", "/usr/lib/x86_64-linux-gnu", "/usr/share/doc", "/usr/share/man",
         "/usr/share/i18n"]


def make_tree(tree, limit):
    """Copies files round-robin from ROOTS into `tree` until `limit` bytes; gives the byte count."""
    os.makedirs(tree)
    queues = []
    for root in ROOTS:
        files = []
        for directory, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                if not os.path.islink(path) and os.path.isfile(path) and os.path.getsize(path) <= 16 << 20:
                    files.append(path)
        queues.append(files)
    total = 0
    while total < limit and any(queues):
        for files in queues:
            if files and total < limit:
                path = files.pop(0)
                shutil.copyfile(path, os.path.join(tree, path[1:].replace("/", "_")))
                total += os.path.getsize(path)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, default=200)
    args = parser.parse_args()
    ql_pack = os.path.abspath(os.path.join(args.build, "pak_builder/ql_pack"))
    work = tempfile.mkdtemp(prefix="ql_bench_pack_zip_")
    try:
        total = make_tree(os.path.join(work, "tree"), args.mib << 20)
        print(f"tree: {len(os.listdir(os.path.join(work, 'tree')))} files, {total / 2**20:.1f} MiB")
        pak, zip_file = os.path.join(work, "tree.pak"), os.path.join(work, "tree.zip")

        def remover(path):
            return lambda: os.path.exists(path) and os.remove(path)

        tool = paired.Command("ql_pack -c", [ql_pack, "-c", "tree"], cwd=work, prepare=remover(pak))
        peer = paired.Command("zip -r -6", ["zip", "-q", "-r", "-6", "tree.zip", "tree"], cwd=work,
                              prepare=remover(zip_file))
        paired.compare(tool, [[peer]], args.runs)
        for command, path in ((tool, pak), (peer, zip_file)):
            paired.run_once(paired.Command(command.name, command.argv, cwd=work))
            print(f"{command.name}: {os.path.getsize(path)} bytes")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
