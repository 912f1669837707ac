#!/usr/bin/env python3
"""DCL Implode compression against its peers, input by input, runs paired (bench/paired.py).

Peers: the DCL Implode compressor of Debian's libstorm (driven by storm_implode_files, the
only program that links it; libstorm-dev is installed here when missing, with apt-get) and
gzip. Inputs, none of them ours:
  - code, game, text: the uncompressed originals of the independent DCL fixtures;
  - include.tar: the first 8 MiB of a tar of /usr/include (names sorted), so that a round
    takes seconds, not minutes;
  - bash: /usr/bin/bash; GPL-3: /usr/share/common-licenses/GPL-3;
  - changelog: a Debian changelog from /usr/share/doc, uncompressed;
  - image.ppm: the largest PNG of at most a megapixel under /usr/share (or
    --image), decoded to a binary PPM.

Per input, both DCL compressors write all six streams (binary and ascii literals, 1k, 2k
and 4k dictionaries), and gzip compresses the same input six times over in one process.
Sizes: every DCL stream is counted; per input the smallest of the six counts (the mode
ql_pack would keep). Speed: CPU time, the best level (ql_pack -c) against libstorm and
gzip -9, the fast level (-cf) against libstorm and gzip -1. Targets: best level at most
libstorm's CPU and at most gzip -9's on every input, its streams no longer than before
(the sizes are printed for that); fast level at most a third of libstorm's CPU and at
most gzip -1's on every input, and its best-mode total no longer than libstorm's.

Usage: vs_peers.py BUILD_DIR [--runs N] [--only NAME,...] [--fixtures DIR] [--image PNG]
"""
import argparse
import glob
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import paired  # noqa: E402  (bench/paired.py)

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "../../../shared/fixtures/dcl-peer")
MODES = ["binary.1k", "binary.2k", "binary.4k", "ascii.1k", "ascii.2k", "ascii.4k"]
CHANGELOGS = ["/usr/share/doc/binutils-common/changelog.Debian.gz", "/usr/share/doc/bash/changelog.Debian.gz"]


def decode_png(path):
    """Width, height and RGB bytes of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat, header = 8, b"", None
    # IHDR comes first: an image too large is refused before its data is gathered.
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
            if header[0] * header[1] > (1 << 20):
                return None
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if header is None or header[2] != 8 or header[3] not in (2, 6) or header[6] != 0:
        return None

    width, height, channels = header[0], header[1], 3 if header[3] == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line) if channels == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))
        previous = line
    return width, height, b"".join(rows)


def make_inputs(work, fixtures, image):
    """Writes the inputs into `work`; gives their names."""
    names = []
    for name in ("code", "game", "text"):
        shutil.copy(os.path.join(fixtures, name + ".plain"), os.path.join(work, name))
        names.append(name)
    tar = subprocess.run(["tar", "--sort=name", "-cf", "-", "-C", "/usr", "include"], capture_output=True).stdout
    with open(os.path.join(work, "include.tar"), "wb") as f:
        f.write(tar[:8 << 20])
    shutil.copy("/usr/bin/bash", os.path.join(work, "bash"))
    shutil.copy("/usr/share/common-licenses/GPL-3", os.path.join(work, "GPL-3"))
    names += ["include.tar", "bash", "GPL-3"]
    changelog = next((c for c in CHANGELOGS if os.path.exists(c)), None) or sorted(
        glob.glob("/usr/share/doc/*/changelog.Debian.gz"))[0]
    with open(os.path.join(work, "changelog"), "wb") as f:
        f.write(subprocess.run(["zcat", changelog], capture_output=True, check=True).stdout)
    names.append("changelog")
    pngs = [image] if image else sorted(
        glob.glob("/usr/share/**/*.png", recursive=True),
        key=os.path.getsize, reverse=True)
    for png in pngs[:20]:
        image = decode_png(png)
        if image:
            with open(os.path.join(work, "image.ppm"), "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % image[:2] + image[2])
            names.append("image.ppm")
            print("image.ppm: decoded from", png)
            break
    return names


def storm_driver(build):
    driver = os.path.join(build, "bench/implode/storm_implode_files")
    if not os.path.exists(driver):
        if not os.path.exists("/usr/include/StormLib.h"):
            subprocess.run(["apt-get", "install", "-y", "libstorm-dev"], check=True)
        subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "storm_implode_files"], check=True)
    return driver


def stream_sizes(argv):
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    return [int(line.split()[-1]) for line in out.splitlines()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", help="comma-separated input names")
    parser.add_argument("--fixtures", default=FIXTURES, help="the dcl-peer fixture folder")
    parser.add_argument("--image", help="the PNG to decode for image.ppm")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    ours = os.path.join(build, "bench/implode/dcl_implode_files")
    storm = storm_driver(build)
    work = tempfile.mkdtemp(prefix="ql_bench_implode_")
    try:
        names = make_inputs(work, args.fixtures, args.image)
        if args.only:
            names = [n for n in names if n in args.only.split(",")]
        summary, totals = [], {"best": 0, "fast": 0, "storm": 0}
        for name in names:
            path = os.path.join(work, name)
            best_argv = [ours, "--verify"] + MODES + ["--", path]
            fast_argv = [ours, "--fast", "--verify"] + MODES + ["--", path]
            storm_argv = [storm] + MODES + ["--", path]
            sizes = {"best": stream_sizes(best_argv), "fast": stream_sizes(fast_argv), "storm": stream_sizes(storm_argv)}
            for key in totals:
                totals[key] += min(sizes[key])
            print(f"== {name}: {os.path.getsize(path)} bytes; best mode: best level {min(sizes['best'])}, "
                  f"fast level {min(sizes['fast'])}, libstorm {min(sizes['storm'])}; all six: "
                  f"{sum(sizes['best'])}, {sum(sizes['fast'])}, {sum(sizes['storm'])}", flush=True)
            peer = paired.Command("libstorm", storm_argv)
            for level, gzip_level in (("best", "-9"), ("fast", "-1")):
                tool = paired.Command("ql " + level, [ours] + (["--fast"] if level == "fast" else []) + MODES + ["--", path])
                gzip = paired.Command("gzip " + gzip_level, ["gzip", gzip_level, "-c"] + [path] * len(MODES))
                chosen = paired.compare(tool, [[peer], [gzip]], args.runs)
                summary.append((name, level, [(form.name, ratios["cpu"]) for form, ratios in chosen]))
        print("\nCPU time, ours / peer, median (min-max) of paired rounds:")
        for name, level, ratios in summary:
            print(f"  {name:<12} {level:<5} " + "   ".join(f"{peer}: {paired.spread(r)}" for peer, r in ratios))
        print(f"best-mode totals: best level {totals['best']}, fast level {totals['fast']}, libstorm {totals['storm']}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
