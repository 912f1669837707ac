"""Prints a TGA or PNG image as an independent reader (Pillow) sees it.

Output: a line "WIDTH HEIGHT MODE", then one line per displayed row, top row first, each
pixel as eight hex digits RRGGBBAA separated by blanks. The tests compare this with what
the ripper meant to draw, so flips, channel swaps and lost alpha show up.
"""
import sys

from PIL import Image


def main() -> int:
    with Image.open(sys.argv[1]) as image:
        if image.format not in ("TGA", "PNG"):
            print("not a TGA or PNG image:", image.format)
            return 1
        width, height = image.size
        print(width, height, image.mode)
        rgba = image.convert("RGBA")
        pixels = list(rgba.getdata())
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        print(" ".join("%02x%02x%02x%02x" % p for p in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
