#!/usr/bin/env python3
"""Speed of ql_data's layer conversions against the copy floor.

Generates 2,000 layer maps (128 x 224: a 128 x 128 tile and its reduced copies; two layers;
256-colour palette) and 2,000 masks (128 x 224, run-length coded, palette) in a temporary
directory, converts them all in one run of `ql_data "*.*"`, and then copies the images it
wrote with one run of `cp` into a fresh directory: the time to move the same number of
bytes through the file system without any work. Prints both times and their ratio (the
target is 1.5 or less). Each measurement is repeated and the fastest run is kept.

Usage: convert_vs_cp.py path/to/ql_data [--count N] [--repeat R]
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time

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


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ql_data")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    ql_data = os.path.abspath(args.ql_data)
    work = tempfile.mkdtemp(prefix="ql_bench_layers_")
    try:
        source = os.path.join(work, "in")
        os.mkdir(source)
        generate(source, args.count)
        convert_times, copy_times, images, image_bytes = [], [], [], 0
        for _ in range(args.repeat):
            for name in os.listdir(source):
                if name.endswith(".tga"):
                    os.remove(os.path.join(source, name))
            convert_times.append(timed([ql_data, "*.*"], source))
            images = sorted(n for n in os.listdir(source) if n.endswith(".tga"))
            image_bytes = sum(os.path.getsize(os.path.join(source, n)) for n in images)
            target = os.path.join(work, "copy")
            shutil.rmtree(target, ignore_errors=True)
            os.mkdir(target)
            copy_times.append(timed(["cp", "-t", target] + images, source))
        convert, copy = min(convert_times), min(copy_times)
        print("inputs: %d layer maps and %d masks, %d x %d" % (args.count, args.count, WIDTH, HEIGHT))
        print("images written: %d, %.1f MB" % (len(images), image_bytes / 1e6))
        print("ql_data *.*      : %.3f s (fastest of %d)" % (convert, args.repeat))
        print("cp of the images : %.3f s (fastest of %d)" % (copy, args.repeat))
        print("ratio ql_data / cp: %.2f (target <= 1.5)" % (convert / copy))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
