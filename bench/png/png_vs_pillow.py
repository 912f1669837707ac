#!/usr/bin/env python3
"""PNG output and input, runs paired (bench/paired.py).

Layers: the 2,000 layer maps and 2,000 masks of bench/layers (random pixels, 256-colour
palettes). Round by round:
  ql_data --png '*.*'        writes every image as PNG
  Pillow                     writes the same pixels, in the same PNG mode (P with the same
                             palette and transparency, or L), at its default level, from raw
                             pixel files prepared beforehand (bench/png/pillow_png.py)
Targets: time <= 1.0 x Pillow's, total PNG bytes within 5 % of Pillow's.
Then ql_import of the same files from the PNG images against ql_import from the TGA images
(target <= 1.5 x).

Landscape (--landscape BUILD): the 256 x 256-cell landscape of bench/landscape (a 1 GiB
image), ql_data --png big.lnd against Pillow writing its pixels (taken from the TGA that
ql_data writes, in the mode ql_data chose) at its default level.

Usage: png_vs_pillow.py path/to/ql_data path/to/ql_import [--count N] [--runs R]
       png_vs_pillow.py path/to/ql_data path/to/ql_import --landscape path/to/make_bench_landscape
                        [--cells C] [--runs R]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from PIL import Image

Image.MAX_IMAGE_PIXELS = None  # the 1 GiB landscape image is 2^28 pixels, above Pillow's guard

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "layers"))
import convert_vs_cp  # noqa: E402  (bench/layers: the maps and masks)
sys.path.insert(0, os.path.join(HERE, ".."))
import paired  # noqa: E402  (bench/paired.py)

PYTHON = sys.executable


def remove(directory, suffix):
    for name in os.listdir(directory):
        if name.endswith(suffix):
            os.remove(os.path.join(directory, name))


def write_raw(png_path, raw_path):
    """The pixels of ql_data's PNG, in its mode, as pillow_png.py reads them."""
    with Image.open(png_path) as image:
        image.load()
        palette = image.getpalette() if image.mode == "P" else None
        transparency = image.info.get("transparency")
        head = "%s %d %d %s %s\n" % (image.mode, image.width, image.height,
                                     bytes(palette).hex() if palette else "-",
                                     transparency.hex() if isinstance(transparency, bytes) else "-")
        with open(raw_path, "wb") as out:
            out.write(head.encode())
            out.write(image.tobytes())


def total_size(directory, suffix):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in os.listdir(directory) if n.endswith(suffix))


def same_pixels(a, b):
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.convert("RGBA").tobytes() == y.convert("RGBA").tobytes()


def peer(raw, out):
    return paired.Command("Pillow", [PYTHON, os.path.join(HERE, "pillow_png.py"), raw, out],
                          prepare=lambda: convert_vs_cp.fresh_directory(out))


def layers(args, work):
    source, raw, pillow_out = (os.path.join(work, n) for n in ("in", "raw", "pillow"))
    for d in (source, raw, pillow_out):
        os.mkdir(d)
    convert_vs_cp.generate(source, args.count)
    subprocess.run([args.ql_data, "--png", "*.*"], cwd=source, check=True, stdout=subprocess.DEVNULL)
    pngs = sorted(n for n in os.listdir(source) if n.endswith(".png"))
    for name in pngs:
        write_raw(os.path.join(source, name), os.path.join(raw, name + ".raw"))
    ours = total_size(source, ".png")
    subprocess.run(peer(raw, pillow_out).argv, check=True)
    theirs = total_size(pillow_out, ".png")
    for name in pngs[:50] + pngs[-50:]:
        if not same_pixels(os.path.join(source, name), os.path.join(pillow_out, name)):
            raise SystemExit("%s: Pillow's pixels differ from ql_data's" % name)
    print("inputs: %d layer maps and %d masks; %d PNG images" % (args.count, args.count, len(pngs)))
    print("PNG bytes: ql_data %d, Pillow %d, ratio %.3f (target <= 1.05)" % (ours, theirs, ours / theirs))
    convert = paired.Command("ql_data --png", [args.ql_data, "--png", "*.*"], cwd=source,
                             prepare=lambda: remove(source, ".png"))
    _, ratios = paired.compare(convert, [[peer(raw, pillow_out)]], args.runs)[0]
    print("target: ql_data --png / Pillow <= 1.0 (median CPU %.2f, wall %.2f)" %
          (statistics.median(ratios["cpu"]), statistics.median(ratios["wall"])))

    # ql_import from PNG against ql_import from TGA: the same files, two image directories.
    from_png, from_tga = os.path.join(work, "from_png"), os.path.join(work, "from_tga")
    names = sorted(n for n in os.listdir(source) if n.endswith((".btm", ".rbt")))
    for d in (from_png, from_tga):
        os.mkdir(d)
        for n in names:
            os.link(os.path.join(source, n), os.path.join(d, n))
    subprocess.run([args.ql_data, "--png", "*.*"], cwd=from_png, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.ql_data, "*.*"], cwd=from_tga, check=True, stdout=subprocess.DEVNULL)

    def importing(name, directory):
        out = os.path.join(directory, "out")
        return paired.Command(name, [args.ql_import, "-o", out, "*.btm", "*.rbt"], cwd=directory,
                              prepare=lambda: shutil.rmtree(out, ignore_errors=True))

    run = importing("check", from_png)
    run.prepare()
    subprocess.run(run.argv, cwd=from_png, check=True, stdout=subprocess.DEVNULL)
    for n in names:
        with open(os.path.join(source, n), "rb") as a, open(os.path.join(from_png, "out", n), "rb") as b:
            if a.read() != b.read():
                raise SystemExit("%s did not come back byte for byte from PNG" % n)
    _, ratios = paired.compare(importing("ql_import PNG", from_png), [[importing("ql_import TGA", from_tga)]],
                               args.runs)[0]
    print("target: ql_import from PNG / from TGA <= 1.5 (median CPU %.2f, wall %.2f)" %
          (statistics.median(ratios["cpu"]), statistics.median(ratios["wall"])))


def landscape(args, work):
    subprocess.run([args.landscape, work, str(args.cells), "300"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.ql_data, "big.lnd"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.ql_data, "--png", "big.lnd"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    raw, pillow_out = os.path.join(work, "raw"), os.path.join(work, "pillow")
    os.mkdir(raw)
    os.mkdir(pillow_out)
    with Image.open(os.path.join(work, "big.lnd.png")) as ours:
        mode = ours.mode
    with Image.open(os.path.join(work, "big.lnd.tga")) as tga:
        image = tga.convert(mode) if tga.mode != mode else tga
        with open(os.path.join(raw, "big.lnd.png.raw"), "wb") as out:
            out.write(("%s %d %d - -\n" % (mode, image.width, image.height)).encode())
            out.write(image.tobytes())
        del image
    os.remove(os.path.join(work, "big.lnd.tga"))
    subprocess.run(peer(raw, pillow_out).argv, check=True)
    ours_size = os.path.getsize(os.path.join(work, "big.lnd.png"))
    theirs_size = os.path.getsize(os.path.join(pillow_out, "big.lnd.png"))
    print("landscape: %d x %d cells, image mode %s" % (args.cells, args.cells, mode))
    print("PNG bytes: ql_data %d, Pillow %d, ratio %.3f (target <= 1.05)" %
          (ours_size, theirs_size, ours_size / theirs_size))
    convert = paired.Command("ql_data --png", [args.ql_data, "--png", "big.lnd"], cwd=work,
                             prepare=lambda: remove(work, ".lnd.png"))
    _, ratios = paired.compare(convert, [[peer(raw, pillow_out)]], args.runs)[0]
    print("target: ql_data --png / Pillow <= 1.0 (median CPU %.2f, wall %.2f)" %
          (statistics.median(ratios["cpu"]), statistics.median(ratios["wall"])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ql_data")
    parser.add_argument("ql_import")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--landscape", help="path of make_bench_landscape: time the landscape instead")
    parser.add_argument("--cells", type=int, default=256)
    args = parser.parse_args()
    args.ql_data, args.ql_import = os.path.abspath(args.ql_data), os.path.abspath(args.ql_import)
    work = tempfile.mkdtemp(prefix="ql_bench_png_")
    try:
        if args.landscape:
            args.landscape = os.path.abspath(args.landscape)
            landscape(args, work)
        else:
            layers(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
