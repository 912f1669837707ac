#!/usr/bin/env python3
"""Makes the benchmark's input: a directory of about 1 GB in about 2,000 files.

Sizes run from 0 to 64 MiB, most files small and a few large, the way game data are: 1,970
sizes spread evenly on a log scale from 64 bytes to 2 MiB, 30 from 2 MiB to 64 MiB, with one
empty file and one of exactly 64 MiB among them. With --tiny every size is drawn evenly from
0 to 2 KiB instead, where the cost per file outweighs the cost per byte. The same seed gives
the same tree. Contents are slices of one pseudo-random block, so nothing compresses.

Usage: make_tree.py DIRECTORY [--files N] [--tiny] [--seed S]
"""
import argparse
import math
import os
import random

MIB = 1 << 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--tiny", action="store_true", help="sizes from 0 to 2 KiB")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    large = max(1, args.files * 3 // 200)

    def log_uniform(low, high):
        return int(math.exp(rng.uniform(math.log(low), math.log(high))))

    if args.tiny:
        sizes = [rng.randrange(2049) for _ in range(args.files)]
    else:
        sizes = [log_uniform(64, 2 * MIB) for _ in range(args.files - large)]
        sizes += [log_uniform(2 * MIB, 64 * MIB) for _ in range(large)]
        rng.shuffle(sizes)
        sizes[0] = 0
        sizes[1] = 64 * MIB
    block = rng.randbytes(max(sizes) + 4096)

    os.makedirs(args.directory, exist_ok=True)
    total = 0
    for index, size in enumerate(sizes):
        start = rng.randrange(4096)
        with open(os.path.join(args.directory, "f%04d.dat" % index), "wb") as out:
            out.write(block[start:start + size])
        total += size
    print("made %d files, %.1f MiB in all, largest %.1f MiB" % (len(sizes), total / MIB, max(sizes) / MIB))


if __name__ == "__main__":
    main()
