#!/usr/bin/env python3
"""The peer of ql_data --png: Pillow writing given pixels as PNG at its default level.

Usage: pillow_png.py RAW_DIR OUT_DIR
Every NAME.raw in RAW_DIR (made by png_vs_pillow.py: a line "MODE WIDTH HEIGHT PALETTE
TRANSPARENCY" in hex, then the pixel bytes) becomes OUT_DIR/NAME with Image.frombytes and
Image.save(format="PNG"), Pillow's defaults otherwise.
"""
import os
import sys

from PIL import Image

Image.MAX_IMAGE_PIXELS = None  # the 1 GiB landscape image is 2^28 pixels, above Pillow's guard


def main() -> int:
    raw_dir, out_dir = sys.argv[1:3]
    for name in sorted(os.listdir(raw_dir)):
        if not name.endswith(".raw"):
            continue
        with open(os.path.join(raw_dir, name), "rb") as source:
            head = source.readline().split()
            mode, width, height = head[0].decode(), int(head[1]), int(head[2])
            pixels = source.read()
        image = Image.frombytes(mode, (width, height), pixels)
        if mode == "P":
            image.putpalette(bytes.fromhex(head[3].decode()))
            if head[4] != b"-":
                image.info["transparency"] = bytes.fromhex(head[4].decode())
        options = {"transparency": image.info["transparency"]} if "transparency" in image.info else {}
        image.save(os.path.join(out_dir, name[:-4]), format="PNG", **options)
    return 0


if __name__ == "__main__":
    sys.exit(main())
