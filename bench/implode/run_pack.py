#!/usr/bin/env python3
"""`ql_pack -c` against the archivers a modder knows, in one run on the same trees.

Two trees, made in a temporary directory:
  - noise: bench/pak/make_tree.py's tree (sizes 0 to 64 MiB, most small, a few large),
    whose contents do not compress: every file is compressed and then stored, the most
    work for the least gain;
  - data: the three inputs of the independent DCL fixtures (prose, machine code, game
    records), each copied under several names with a few bytes changed per copy.
Commands: `ql_pack -c`, `ql_pack -cf`, `bsdtar -c --zstd`, `tar -cz` (gzip) and `zip -r`
(Info-ZIP). They run in rounds, one of each per round in turn, output removed before each
run; every ratio is taken within a round (ours over the peer, CPU time and wall time), and
the median and range over the rounds are printed. Peak resident memory of each tool
(/usr/bin/time) and the archive sizes follow.

Usage: run_pack.py BUILD_DIR [--files N] [--copies N] [--rounds N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "../../../shared/fixtures/dcl-peer")


def timed(args, cwd):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(args, cwd=cwd, stdout=null)
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit("failed: " + " ".join(args))
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def peak_mib(args, cwd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.strip().splitlines()[-1]) / 1024


def make_data_tree(path, copies):
    os.makedirs(path)
    for name in ("text", "code", "game"):
        with open(os.path.join(FIXTURES, name + ".plain"), "rb") as f:
            data = bytearray(f.read())
        for copy in range(copies):
            data[(copy * 7919) % len(data)] ^= 0x5A
            with open(os.path.join(path, f"{name}{copy:02d}.dat"), "wb") as out:
                out.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--copies", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    ql_pack = os.path.abspath(os.path.join(args.build, "pak_builder/ql_pack"))
    work = tempfile.mkdtemp(prefix="pack_bench.")
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "../pak/make_tree.py"), os.path.join(work, "noise"),
                        "--files", str(args.files)], check=True)
        make_data_tree(os.path.join(work, "data"), args.copies)
        for tree in ("noise", "data"):
            commands = {
                "ql_pack -c": ([ql_pack, "-c", tree], tree + ".pak"),
                "ql_pack -cf": ([ql_pack, "-cf", tree], tree + ".pak"),
                "bsdtar --zstd": (["bsdtar", "-c", "--zstd", "-f", tree + ".tar.zst", tree], tree + ".tar.zst"),
                "tar -cz": (["tar", "-czf", tree + ".tar.gz", tree], tree + ".tar.gz"),
                "zip -r": (["zip", "-q", "-r", tree + ".zip", tree], tree + ".zip"),
            }
            tree_bytes = sum(os.path.getsize(os.path.join(work, tree, n)) for n in os.listdir(os.path.join(work, tree)))
            print(f"== tree '{tree}': {len(os.listdir(os.path.join(work, tree)))} files, {tree_bytes / 2**20:.1f} MiB")
            results = {name: [] for name in commands}
            sizes = {}
            for _ in range(args.rounds):
                for name, (command, output) in commands.items():
                    path = os.path.join(work, output)
                    if os.path.exists(path):
                        os.remove(path)
                    results[name].append(timed(command, work))
                    sizes[name] = os.path.getsize(path)
            for ours in ("ql_pack -c", "ql_pack -cf"):
                for peer in ("bsdtar --zstd", "tar -cz", "zip -r"):
                    cpu = [a[1] / b[1] for a, b in zip(results[ours], results[peer])]
                    wall = [a[0] / b[0] for a, b in zip(results[ours], results[peer])]
                    print(f"{ours:<12} / {peer:<14} CPU {statistics.median(cpu):6.2f}x ({min(cpu):.2f}-{max(cpu):.2f})"
                          f"   wall {statistics.median(wall):6.2f}x ({min(wall):.2f}-{max(wall):.2f})")
            for name, (command, output) in commands.items():
                os.remove(os.path.join(work, output))
                rss = peak_mib(command, work)
                median_cpu = statistics.median(r[1] for r in results[name])
                median_wall = statistics.median(r[0] for r in results[name])
                print(f"{name:<14} {sizes[name]:>12} bytes ({100 * sizes[name] / tree_bytes:5.1f}%)  "
                      f"CPU {median_cpu:7.2f} s  wall {median_wall:7.2f} s  peak {rss:6.1f} MiB")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
