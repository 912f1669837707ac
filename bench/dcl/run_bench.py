#!/usr/bin/env python3
"""DCL Implode decoding speed: our decoder against Debian's `dynamite`, in one run.

Usage (from the project root):
    python3 bench/dcl/run_bench.py [--build DIR] [--megabytes N] [--runs N] [--peer-runs N]

Builds the two helper programs (dcl_bench_streams, dcl_explode_file) in DIR (default
build-bench, Release), makes N MB (default 32) of text, binary and repetitive data, and
compresses each in both literal modes and all three dictionary sizes with the project's
compressor at its best level (dcl_implode.h, what `ql_pack -c` writes). Then, for every stream, it times our decoder and, for plain-literal streams
(the only ones dynamite reads), dynamite, both file in, /dev/null out, with hyperfine:
each command at least N times (--runs, default 10) and for at least three seconds, the two
literal modes of one data and dictionary in one go. Both outputs are first checked
against the plain data.

Printed:
  - per stream: our time, dynamite's time and the speed ratio, by CPU time (user + system,
    the steadier figure on a shared machine) and by wall time;
  - coded-literal throughput as a share of plain-literal throughput, same data and dictionary;
  - the same share measured in-process (dcl_explode_bench, Google Benchmark: 16 MB decoded
    from memory, no process start or file I/O; both modes interleaved at random, best of
    ten), which is the decoder's own figure: a whole process also spends time that does
    not depend on the literal mode;
  - peak memory of our decoder on the full input and on a 1 MB prefix of its output;
  - instructions per output byte (valgrind --tool=callgrind, 4 MB inputs), which machine
    noise does not move.
Needs: hyperfine, dynamite, valgrind, Google Benchmark (libbenchmark-dev).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

KINDS = ["text", "binary", "repetitive"]
MODES = ["binary", "ascii"]
DICTS = ["1k", "2k", "4k"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(root, build_dir):
    run(["cmake", "-S", root, "-B", build_dir, "-DQL_BUILD_BENCH=ON", "-DQL_BUILD_TESTS=OFF",
         "-DCMAKE_BUILD_TYPE=Release"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j2", "--target", "dcl_bench_streams", "dcl_explode_file",
         "dcl_explode_bench"], stdout=subprocess.DEVNULL)
    tools = {}
    for name in ["dcl_bench_streams", "dcl_explode_file", "dcl_explode_bench"]:
        path = os.path.join(build_dir, "bench", "dcl", name)
        if not os.path.exists(path):
            sys.exit("missing " + path)
        tools[name] = path
    return tools


def check_output(cmd, out_path, plain_path):
    run(cmd + [out_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path, "rb") as a, open(plain_path, "rb") as b:
        if a.read() != b.read():
            sys.exit("wrong output from " + " ".join(cmd))


def hyperfine(commands, runs, work):
    """Times each command, at least `runs` times and for at least three seconds (short
    commands get many runs, so one slow moment of a shared machine moves the mean little);
    gives (mean wall s, mean user+system s) per command."""
    export = os.path.join(work, "timing.json")
    args = ["hyperfine", "--style", "none", "--warmup", "1", "--min-runs", str(runs), "--export-json", export]
    run(args + commands, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(export) as f:
        results = json.load(f)["results"]
    return [(r["mean"], r["user"] + r["system"]) for r in results]


def in_process_best(bench, work):
    """Best time of each in-process benchmark over ten repetitions, the repetitions of all
    of them interleaved at random, so that a slow moment of the machine falls on both
    literal modes alike; keyed by benchmark name."""
    out = os.path.join(work, "inprocess.json")
    run([bench, "--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.2", "--benchmark_format=json", "--benchmark_out=" + out],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        runs = json.load(f)["benchmarks"]
    best = {}
    for r in runs:
        if r.get("run_type") != "iteration":
            continue
        name = r["run_name"]
        best[name] = min(best.get(name, r["real_time"]), r["real_time"])
    return best


def peak_kb(cmd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def instructions(cmd, work):
    out = os.path.join(work, "callgrind.out")
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    match = re.search(r"Collected : (\d+)", result.stderr)
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--megabytes", type=int, default=32)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--peer-runs", type=int, default=3)
    options = parser.parse_args()
    for tool in ["hyperfine", "dynamite", "valgrind"]:
        if shutil.which(tool) is None:
            sys.exit("needs " + tool)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    tools = build(root, options.build)
    ours = tools["dcl_explode_file"]

    work = tempfile.mkdtemp(prefix="dcl_bench_")
    try:
        run([tools["dcl_bench_streams"], work, str(options.megabytes)], stdout=subprocess.DEVNULL)
        small = os.path.join(work, "small")
        os.mkdir(small)
        run([tools["dcl_bench_streams"], small, "4"], stdout=subprocess.DEVNULL)
        size = options.megabytes << 20

        print("DCL Implode decoding, %d MB per input; times are means (CPU = user + system)" % options.megabytes)
        print("%-24s %10s %10s %11s %11s %9s %9s" % ("stream", "ours CPU", "ours wall", "dynamite CPU",
                                                     "dyn. wall", "x (CPU)", "x (wall)"))
        times = {}
        worst = {}
        for kind in KINDS:
            plain = os.path.join(work, kind + ".plain")
            for d in DICTS:
                # Both literal modes of one data and dictionary are timed in one go, so the
                # share of one in the other compares moments close together.
                names = ["%s.%s.%s" % (kind, mode, d) for mode in MODES]
                streams = [os.path.join(work, name + ".imp") for name in names]
                for stream in streams:
                    check_output([ours, stream], os.path.join(work, "check.out"), plain)
                measured = hyperfine(["%s %s /dev/null" % (ours, stream) for stream in streams], options.runs, work)
                for mode, name, stream, (wall, cpu) in zip(MODES, names, streams, measured):
                    times[name] = (wall, cpu)
                    if mode == "binary":
                        check_output(["dynamite", stream], os.path.join(work, "check.out"), plain)
                        (pwall, pcpu), = hyperfine(["dynamite %s /dev/null" % stream], options.peer_runs, work)
                        ratio_cpu, ratio_wall = pcpu / cpu, pwall / wall
                        worst[kind] = min(worst.get(kind, ratio_cpu), ratio_cpu)
                        print("%-24s %9.3fs %9.3fs %10.3fs %10.3fs %8.1fx %8.1fx" % (
                            name, cpu, wall, pcpu, pwall, ratio_cpu, ratio_wall))
                    else:
                        print("%-24s %9.3fs %9.3fs %11s %11s" % (name, cpu, wall, "-", "-"))
        print()
        print("Speed against dynamite, lowest over the dictionary sizes (CPU time):")
        for kind in KINDS:
            print("  %-11s %6.1fx   (%.0f MB/s ours)" % (kind, worst[kind],
                  size / min(times["%s.binary.%s" % (kind, d)][1] for d in DICTS) / 1e6))
        print()
        print("Coded-literal throughput as a share of plain-literal throughput (CPU time):")
        for kind in KINDS:
            shares = ["%s %3.0f%%" % (d, 100 * times["%s.binary.%s" % (kind, d)][1] / times["%s.ascii.%s" % (kind, d)][1])
                      for d in DICTS]
            print("  %-11s %s" % (kind, "   ".join(shares)))
        print()
        print("The same share in-process (16 MB from memory, best of ten, modes interleaved):")
        best = in_process_best(tools["dcl_explode_bench"], work)
        for kind in KINDS:
            shares = ["%s %3.0f%%" % (d, 100 * best["explode/%s/binary/%s" % (kind, d)] /
                                      best["explode/%s/ascii/%s" % (kind, d)]) for d in DICTS]
            print("  %-11s %s" % (kind, "   ".join(shares)))
        print()
        big = os.path.join(work, "text.ascii.4k.imp")
        small_stream = os.path.join(small, "text.ascii.4k.imp")
        print("Peak memory of our decoder: %d KB for %d MB of output, %d KB for 4 MB" % (
            peak_kb([ours, big, "/dev/null"]), options.megabytes, peak_kb([ours, small_stream, "/dev/null"])))
        print()
        print("Instructions per output byte (callgrind, 4 MB, whole program):")
        for kind in KINDS:
            row = []
            for mode in MODES:
                for d in ["1k", "4k"]:
                    count = instructions([ours, os.path.join(small, "%s.%s.%s.imp" % (kind, mode, d)), "/dev/null"], work)
                    row.append("%s %s %5.2f" % (mode, d, count / float(4 << 20)))
            print("  %-11s %s" % (kind, "   ".join(row)))
        count = instructions(["dynamite", os.path.join(small, "text.binary.4k.imp"), "/dev/null"], work)
        print("  dynamite, text binary 4k: %.1f" % (count / float(4 << 20)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
