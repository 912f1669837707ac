#!/usr/bin/env python3
"""Writes the benchmark data set: about 1 GB in about 2,000 files, the same on every run.

Usage: make_dataset.py DIRECTORY [--pak ARCHIVE] [--files N] [--megabytes M]

Sizes follow the mix of a game's data: most files small (a few KB to a few hundred KB),
a few large ones carrying most of the bytes. Contents come from a fixed seed, so they do
not compress and are not sparse. With --pak the files are also packed, all stored, into
ARCHIVE in the layout of our builder (header, directory, data in directory order).
"""

import argparse
import os
import random
import struct


def sizes_for(count, total, rng):
    # Most files small, one in twenty large; then scaled so that the sum is `total`.
    raw = []
    for i in range(count):
        if i % 20 == 0:
            raw.append(rng.randint(2_000_000, 8_000_000))
        else:
            raw.append(int(rng.paretovariate(1.2) * 6_000))
    scale = total / sum(raw)
    sizes = [max(0, int(s * scale)) for s in raw]
    sizes[-1] += total - sum(sizes)
    return sizes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--pak")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--megabytes", type=int, default=1000)
    args = parser.parse_args()

    rng = random.Random(20261215)
    block = rng.randbytes(1 << 20) * 9  # 9 MiB to slice from
    sizes = sizes_for(args.files, args.megabytes * 1_000_000, rng)
    os.makedirs(args.directory, exist_ok=True)
    names = []
    for i, size in enumerate(sizes):
        name = "file%04d.%s" % (i, ("dat", "btm", "wav", "txt")[i % 4])
        start = rng.randrange(0, 1 << 20)
        with open(os.path.join(args.directory, name), "wb") as f:
            left = size
            while left > 0:
                piece = min(left, 8 << 20)
                f.write(block[start:start + piece])
                left -= piece
        names.append((name, size))

    if args.pak:
        directory_size = 20 + sum(16 + len(n) for n, _ in names)
        with open(args.pak, "wb") as pak:
            pak.write(struct.pack("<5I", 0x6E71, 0x097DD4D3, 1, 3, len(names)))
            offset = directory_size
            for name, size in names:
                raw = name.encode()
                pak.write(struct.pack("<I", len(raw)) + raw + struct.pack("<3I", offset, size, size))
                offset += size
            for name, _ in names:
                with open(os.path.join(args.directory, name), "rb") as f:
                    while True:
                        chunk = f.read(8 << 20)
                        if not chunk:
                            break
                        pak.write(chunk)
    print("%d files, %d bytes in %s" % (len(names), sum(s for _, s in names), args.directory))


if __name__ == "__main__":
    main()
