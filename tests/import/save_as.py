"""Saves an image as PNG the way an image editor might, to feed ql_import.

Usage: save_as.py SOURCE DESTINATION FORM, FORM one of
  rgba  RGBA, 8 bits a channel (the usual export of a picture with alpha)
  rgb   RGB, alpha dropped (an export without alpha)
  l     8-bit grey
  la    8-bit grey with alpha
  l16   16-bit grey, each level v stored as v x 257
  p     palette as the source holds it (an indexed picture kept indexed)
Pillow's defaults otherwise (compression level 6, no interlace).
"""
import sys

from PIL import Image


def main() -> int:
    source, destination, form = sys.argv[1:4]
    with Image.open(source) as image:
        image.load()
        if form == "p":
            if image.mode != "P":
                print("source is not a palette image:", image.mode)
                return 1
            image.save(destination, format="PNG")
        elif form == "l16":
            grey = image.convert("L")
            wide = Image.new("I;16", grey.size)
            wide.putdata([v * 257 for v in grey.getdata()])
            wide.save(destination, format="PNG")
        else:
            image.convert({"rgba": "RGBA", "rgb": "RGB", "l": "L", "la": "LA"}[form]).save(destination, format="PNG")
    return 0


if __name__ == "__main__":
    sys.exit(main())
