#!/usr/bin/env python3
"""Builds the bundled sample: a small game directory and a .pak archive of it.

Usage: tools/make_sample.py OUTPUT_DIR

Writes, below OUTPUT_DIR (everything is made here from nothing but the DCL streams in
tests/fixtures/dcl/, so the same files come out on every run):

  game/           the game's files as they would lie on disk
    island.lnd      a landscape of 5 x 3 cells naming three tiles
    sea_v01.btm     the tiles' voxel maps: 128 x 192, colour and height layers and the
    grass_v02.btm   reduced copies below the full picture; sea without a palette and
    rock_v03.btm    with one layer, grass and rock with a palette
    sky.btm         a 40 x 24 layer map with a palette and a height layer
    dust.btm        a 30 x 20 grey layer map of one layer
    shadow.rbt      a 48 x 32 grey mask
    marker.rbt      a 24 x 20 mask with a palette
  data.pak        every file of game/ as a stored entry, plus three compressed entries
                  (DCL Implode streams): readme.txt, harbour.txt, reach.bin
  expected/       what unpacking data.pak must give: every entry as a file, expanded

The layouts, briefly (all integers little-endian, unsigned 32-bit unless said):
  .btm  56-byte header (totalSize at 24, width 36, height 40, layerCount 44, dataSize 48),
        pixel data (layerCount bytes a pixel, row-major), then a palette block when
        56 + dataSize < totalSize: 56 bytes with entryCount at 52, then 12-byte entries
        whose bytes 8..11 are red, green, blue, alpha.
  .rbt  the same header (dataSize covers the row table and the rows), a table of one
        offset per row counted from byte 56, coded rows (0x80|n-1: n literal bytes follow,
        0xC0|n-1: n zero bytes, 0x00: rest of row zero), then the optional palette block.
  .lnd  an object graph of offsets: a field table at 24 whose entry 0 points at two counted
        strings, a skipped table and the grid record (word, width, height), followed by a
        chain of 14-word cell records; each word is the offset of a value (word 0: type
        name and tile name, then the optional tile block; 1: base height; 2..7: six signed
        values; 8..11: four bytes; 12: flag byte; 13: the next cell record).
  .pak  header 71 6E 00 00, D3 D4 7D 09, 1, 3, entryCount; records (nameLength, name,
        offset, storedSize, originalSize); the data. storedSize != originalSize marks a
        compressed entry.
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "dcl")


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def s32(value):
    return struct.pack("<i", value)


def counted(text):
    data = text.encode("ascii")
    return u32(len(data)) + data


# ---------------------------------------------------------------------------------------
# Palettes and layer maps

def palette_block(colours):
    """colours: list of (red, green, blue, alpha)."""
    header = b"PALETTE".ljust(52, b"\0") + u32(len(colours))
    entries = b"".join(u32(i) + u32(0) + bytes(c) for i, c in enumerate(colours))
    return header + entries


def btm_file(width, height, layers, pixels, palette=None):
    """pixels: bytes of width * height * layers, row-major, layers interleaved."""
    assert len(pixels) == width * height * layers
    tail = palette_block(palette) if palette else b""
    total = 56 + len(pixels) + len(tail)
    header = (b"QL layer map".ljust(24, b"\0") + u32(total) + u32(0) + u32(0) + u32(width) +
              u32(height) + u32(layers) + u32(len(pixels)) + u32(0))
    return header + bytes(pixels) + tail


def tile_raster(colour_at, height_at, layers):
    """A 128-wide voxel map: the full 128 x 128 picture, then in rows 128..191 the copies
    reduced by 2, 4, 8, ... side by side (the copy reduced by 2^L starts at column
    128 - 128 / 2^(L-1)). Colour indices are point-sampled, heights averaged."""
    width, height = 128, 192
    raster = bytearray(width * height * layers)

    def put(x, y, colour, height_value):
        at = (x + y * width) * layers
        raster[at] = colour
        if layers > 1:
            raster[at + 1] = height_value

    for y in range(128):
        for x in range(128):
            put(x, y, colour_at(x, y), height_at(x, y))
    level = 1
    while (128 >> level) >= 1:
        step = 1 << level
        size = 128 >> level
        start = 128 - (128 >> (level - 1))
        for y in range(size):
            for x in range(size):
                heights = [height_at(x * step + i, y * step + j) for j in range(step) for i in range(step)]
                put(start + x, 128 + y, colour_at(x * step, y * step), sum(heights) // len(heights))
        level += 1
    return width, height, raster


def sea_tile():
    # One grey layer: waves of grey levels, no height layer.
    def colour(x, y):
        return 60 + ((x * 3 + y * 5) // 8) % 40
    return tile_raster(colour, lambda x, y: 0, 1)


def grass_tile():
    greens = [(20 + 6 * i, 90 + 8 * i, 30 + 3 * i, 255) for i in range(16)]

    def colour(x, y):
        return (x // 8 + 3 * (y // 8)) % 16

    def height(x, y):
        dx, dy = x - 64, y - 40
        return max(0, 200 - (dx * dx + dy * dy) // 24)
    return tile_raster(colour, height, 2), greens


def rock_tile():
    stones = [(90 + 10 * i, 80 + 9 * i, 70 + 8 * i, 255) for i in range(8)]

    def colour(x, y):
        return ((x ^ y) >> 3) % 8

    def height(x, y):
        return min(255, 120 + abs(x - 100) + y // 2)
    return tile_raster(colour, height, 2), stones


def sky_map():
    # 40 x 24, palette of 256 with distinct alpha, colour and height layers.
    width, height = 40, 24
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes([(x * 6 + y) % 256, (x + 10 * y) % 256])
    palette = [(i, 255 - i, (i * 7) % 256, (i * 3) % 256) for i in range(256)]
    return btm_file(width, height, 2, pixels, palette)


def dust_map():
    width, height = 30, 20
    pixels = bytes((x * 8 + y * 3) % 256 for y in range(height) for x in range(width))
    return btm_file(width, height, 1, pixels)


# ---------------------------------------------------------------------------------------
# Masks

def rbt_row(row):
    """Codes one row: runs of zeros as skips, the rest as literals, at most 64 a run; the
    row ends with 0x00 when it ends in zeros."""
    out = bytearray()
    x = 0
    while x < len(row):
        if row[x] == 0:
            end = x
            while end < len(row) and row[end] == 0:
                end += 1
            if end == len(row):
                out.append(0x00)
                return bytes(out)
            while x < end:
                n = min(64, end - x)
                out.append(0xC0 | (n - 1))
                x += n
        else:
            end = x
            while end < len(row) and row[end] != 0 and end - x < 64:
                end += 1
            out.append(0x80 | (end - x - 1))
            out += bytes(row[x:end])
            x = end
    return bytes(out)


def rbt_file(width, height, rows, palette=None):
    coded = [rbt_row(r) for r in rows]
    table = bytearray()
    data = bytearray()
    for c in coded:
        table += u32(4 * height + len(data))
        data += c
    body = bytes(table) + bytes(data)
    tail = palette_block(palette) if palette else b""
    total = 56 + len(body) + len(tail)
    header = (b"QL mask".ljust(24, b"\0") + u32(total) + u32(0) + u32(0) + u32(width) + u32(height) +
              u32(0) + u32(len(body)) + u32(0))
    return header + body + tail


def shadow_mask():
    width, height = 48, 32
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = ((x - 20) ** 2) / 225 + ((y - 14) ** 2) / 100
            row.append(0 if d > 1 else 255 - int(d * 200))
        rows.append(row)
    return rbt_file(width, height, rows)


def marker_mask():
    width, height = 24, 20
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if abs(x - 11) + abs(y - 9) <= 3:
                row.append(3)
            elif abs(x - 11) + abs(y - 9) <= 6:
                row.append(2)
            elif x in (1, 22) or y in (1, 18):
                row.append(1)
            else:
                row.append(0)
        rows.append(row)
    palette = [(0, 0, 0, 0), (40, 40, 200, 255), (240, 200, 0, 255), (220, 30, 30, 255)]
    return rbt_file(width, height, rows, palette)


# ---------------------------------------------------------------------------------------
# Landscape

class Blob:
    """A file built front to back; `at` gives the offset the next bytes will take."""

    def __init__(self):
        self.data = bytearray()

    def at(self):
        return len(self.data)

    def add(self, data):
        offset = len(self.data)
        self.data += data
        return offset

    def patch_u32(self, offset, value):
        self.data[offset:offset + 4] = u32(value)


TILE_IDS = {"PVoxelTile": 0x770FCF5, "PTexturedVoxelTile": 0xEC4F345}


def tile_block(blob, type_id, l_value, h_value):
    """A tile block at the current end of `blob`: type id at 4, n = 4 at 16, a field table
    at 24 whose entries 1 (n - 3) and 2 (n - 2) point at l and h, stored after the table."""
    start = blob.at()
    n = 4
    values_at = start + 24 + 8 * n
    block = bytearray(u32(0) + u32(type_id) + u32(0) + u32(0) + u32(n) + u32(0))
    for i in range(n):
        block += u32(values_at + 4 * i) + u32(0)
    block += s32(-7) + s32(l_value) + s32(h_value) + s32(99)
    blob.add(bytes(block))


def landscape():
    # The tiles: type name, tile name, l and h for those that carry a block.
    tiles = {
        "S": ("PFlatTile", "sea_t01", None),
        "G": ("PVoxelTile", "grass_t02", (1, 17)),
        "R": ("PTexturedVoxelTile", "rock_t03", (0, 42)),
    }
    grid = ["SSGSS",
            "SGRGS",
            "SSGGS"]
    heights = [[0, 0, 20, 0, 0],
               [0, 40, 160, 60, 0],
               [0, 0, 30, 50, 0]]
    width, height = len(grid[0]), len(grid)

    blob = Blob()
    blob.add(b"QL landscape".ljust(24, b"\0"))
    table = blob.add(bytes(8 * 5))
    s1 = blob.add(counted("island"))
    blob.add(counted("sample landscape"))
    blob.add(u32(1) + u32(0) + u32(0))  # the skipped table, one entry
    blob.add(u32(0) + u32(width) + u32(height))

    seen = set()
    next_link = None  # where the previous record's word 13 lies
    cell = 0
    for r in range(height):
        for c in range(width):
            kind = grid[r][c]
            type_name, tile_name, block = tiles[kind]
            record = blob.add(bytes(56))
            if next_link is not None:
                blob.patch_u32(next_link, record)
            words = []
            base = blob.add(u32(heights[r][c]))
            values = [blob.add(s32(v)) for v in (c, r, -c, -r, cell, 1000 + cell)]
            small = [blob.add(bytes([v])) for v in (c, r, cell, 255)]
            flag = blob.add(bytes([7 if kind == "R" else 0]))
            names = blob.add(counted(type_name))
            blob.add(counted(tile_name))
            # Only the first cell naming a tile carries its block; the reader takes the
            # block from there.
            if block is not None and tile_name not in seen:
                tile_block(blob, TILE_IDS[type_name], *block)
            seen.add(tile_name)
            words = [names, base] + values + small + [flag, 0]
            for i, w in enumerate(words):
                blob.patch_u32(record + 4 * i, w)
            next_link = record + 4 * 13
            cell += 1
    # The last record's word 13 points just past its tile's name or block, never followed.
    s3 = blob.add(counted("end"))
    blob.patch_u32(next_link, s3)
    for i in range(5):
        blob.patch_u32(table + 8 * i, s1 if i == 0 else (s3 if i == 4 else 0))
    return bytes(blob.data)


# ---------------------------------------------------------------------------------------
# Archive

def pak_file(entries):
    """entries: list of (name, stored bytes, original size)."""
    directory_size = 20 + sum(16 + len(name.encode()) for name, _, _ in entries)
    records = bytearray()
    data = bytearray()
    for name, stored, original in entries:
        raw = name.encode()
        records += u32(len(raw)) + raw + u32(directory_size + len(data)) + u32(len(stored)) + u32(original)
        data += stored
    header = u32(0x6E71) + u32(0x097DD4D3) + u32(1) + u32(3) + u32(len(entries))
    return header + bytes(records) + bytes(data)


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample.py OUTPUT_DIR")
    out = sys.argv[1]
    (sea_w, sea_h, sea_px) = sea_tile()
    (grass_w, grass_h, grass_px), greens = grass_tile()
    (rock_w, rock_h, rock_px), stones = rock_tile()
    game = {
        "island.lnd": landscape(),
        "sea_v01.btm": btm_file(sea_w, sea_h, 1, sea_px),
        "grass_v02.btm": btm_file(grass_w, grass_h, 2, grass_px, greens),
        "rock_v03.btm": btm_file(rock_w, rock_h, 2, rock_px, stones),
        "sky.btm": sky_map(),
        "dust.btm": dust_map(),
        "shadow.rbt": shadow_mask(),
        "marker.rbt": marker_mask(),
    }
    compressed = [
        ("readme.txt", "prose.ascii.2k.imp", "prose.plain"),
        ("harbour.txt", "mixed.ascii.4k.imp", "mixed.plain"),
        ("reach.bin", "reach.binary.2k.imp", "reach.plain"),
    ]
    entries = []
    for name in sorted(game):
        write(os.path.join(out, "game", name), game[name])
        write(os.path.join(out, "expected", name), game[name])
        entries.append((name, game[name], len(game[name])))
    for name, stream, plain in compressed:
        expanded = fixture(plain)
        entries.append((name, fixture(stream), len(expanded)))
        write(os.path.join(out, "expected", name), expanded)
    write(os.path.join(out, "data.pak"), pak_file(entries))
    print("sample written to %s: game/ (%d files), data.pak (%d entries, %d compressed)" %
          (out, len(game), len(entries), len(compressed)))


if __name__ == "__main__":
    main()
