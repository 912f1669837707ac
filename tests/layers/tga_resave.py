"""Saves every .tga image of a directory again with Pillow, as an artist's editor would.

Usage: tga_resave.py DIR MODE [rle]. MODE is RGBA (32-bit), RGB (24-bit, alpha dropped),
L (8-bit grey; images that are not grey stay RGBA) or P (colour-mapped: one palette entry
per distinct red, green and blue, so no colour is changed). With "rle" the images are saved
RLE-compressed. Pillow's other defaults are kept (its row order, its TGA 2.0 footer).
"""
import os
import sys

from PIL import Image


def resaved(image, mode):
    rgba = image.convert("RGBA")
    if mode == "RGBA":
        return rgba
    if mode == "RGB":
        return rgba.convert("RGB")
    pixels = list(rgba.getdata())
    if mode == "L":
        if all(r == g == b for r, g, b, _ in pixels):
            return rgba.convert("RGB").convert("L")
        return rgba
    if mode == "P":
        colours = []
        index = {}
        for r, g, b, _ in pixels:
            if (r, g, b) not in index:
                index[(r, g, b)] = len(colours)
                colours.append((r, g, b))
        paletted = Image.new("P", rgba.size)
        paletted.putpalette([channel for colour in colours for channel in colour])
        paletted.putdata([index[(r, g, b)] for r, g, b, _ in pixels])
        return paletted
    raise SystemExit("unknown mode " + mode)


def main() -> int:
    directory, mode = sys.argv[1], sys.argv[2]
    rle = len(sys.argv) > 3 and sys.argv[3] == "rle"
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".tga"):
            continue
        path = os.path.join(directory, name)
        with Image.open(path) as image:
            image.load()
            out = resaved(image, mode)
        out.save(path, format="TGA", rle=rle)
    return 0


if __name__ == "__main__":
    sys.exit(main())
