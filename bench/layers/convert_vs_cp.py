#!/usr/bin/env python3
"""Speed of ql_data's layer conversions against the copy floor.

Generates 2,000 layer maps (128 x 224: a 128 x 128 tile and its reduced copies; two layers;
256-colour palette) and 2,000 masks (128 x 224, run-length coded, palette) in a temporary
directory. Then it times, in alternating rounds (bench/paired.py), one run of
`ql_data "*.*"` that converts them all against one run of `cp` that copies the images
ql_data writes into a fresh directory: the time to move the same number of bytes through
the file system without any work. Before every run the images of the run before are
removed. Prints CPU time, wall time and peak memory of both and their ratios, round by
round (the target is 1.5 or less).

Usage: convert_vs_cp.py path/to/ql_data [--count N] [--runs R]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import paired  # noqa: E402  (bench/paired.py)

WIDTH, HEIGHT = 128, 224


def header(total_size, width, height, layer_count, data_size):
    block = bytearray(56)
    struct.pack_into("<I", block, 24, total_size)
    struct.pack_into("<IIII", block, 36, width, height, layer_count, data_size)
    return bytes(block)


def palette_block(rng):
    block = bytearray(56)
    struct.pack_into("<I", block, 52, 256)
    for _ in range(256):
        block += bytes(8) + bytes(rng.randrange(256) for _ in range(4))
    return bytes(block)


def layer_map(rng, palette):
    pixels = rng.randbytes(WIDTH * HEIGHT * 2)
    return header(56 + len(pixels) + len(palette), WIDTH, HEIGHT, 2, len(pixels)) + pixels + palette


def coded_row(rng):
    row, produced = bytearray(), 0
    while produced < WIDTH:
        n = min(rng.randrange(1, 65), WIDTH - produced)
        if rng.random() < 0.6:
            row.append(0x80 | (n - 1))
            row += rng.randbytes(n)
        else:
            row.append(0xC0 | (n - 1))
        produced += n
    return bytes(row)


def mask(rng, rows, palette):
    table, data = bytearray(), bytearray()
    for _ in range(HEIGHT):
        table += struct.pack("<I", 4 * HEIGHT + len(data))
        data += rng.choice(rows)
    data_size = len(table) + len(data)
    return header(56 + data_size + len(palette), WIDTH, HEIGHT, 0, data_size) + bytes(table) + bytes(data) + palette


def generate(directory, count):
    rng = random.Random(1999)
    palette = palette_block(rng)
    rows = [coded_row(rng) for _ in range(512)]
    for i in range(count):
        with open(os.path.join(directory, "map%04d.btm" % i), "wb") as out:
            out.write(layer_map(rng, palette))
        with open(os.path.join(directory, "mask%04d.rbt" % i), "wb") as out:
            out.write(mask(rng, rows, palette))


def remove_images(directory):
    for name in os.listdir(directory):
        if name.endswith(".tga"):
            os.remove(os.path.join(directory, name))


def fresh_directory(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.mkdir(directory)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ql_data")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    ql_data = os.path.abspath(args.ql_data)
    work = tempfile.mkdtemp(prefix="ql_bench_layers_")
    try:
        source, images, target = (os.path.join(work, name) for name in ("in", "images", "copy"))
        os.mkdir(source)
        generate(source, args.count)
        convert = paired.Command("ql_data *.*", [ql_data, "*.*"], cwd=source,
                                 prepare=lambda: remove_images(source))
        # cp's input: the images of a first conversion, kept apart, the same in every round.
        subprocess.run(convert.argv, cwd=source, check=True, stdout=subprocess.DEVNULL)
        os.mkdir(images)
        names = sorted(n for n in os.listdir(source) if n.endswith(".tga"))
        for name in names:
            os.rename(os.path.join(source, name), os.path.join(images, name))
        image_bytes = sum(os.path.getsize(os.path.join(images, n)) for n in names)
        copy = paired.Command("cp", ["cp", "-t", target] + names, cwd=images,
                              prepare=lambda: fresh_directory(target))
        print("inputs: %d layer maps and %d masks, %d x %d" % (args.count, args.count, WIDTH, HEIGHT))
        print("images written: %d, %.1f MB" % (len(names), image_bytes / 1e6))
        _, ratios = paired.compare(convert, [[copy]], args.runs)[0]
        print("target: ql_data / cp <= 1.5 (median CPU %.2f, wall %.2f)" %
              (statistics.median(ratios["cpu"]), statistics.median(ratios["wall"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
