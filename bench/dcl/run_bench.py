#!/usr/bin/env python3
"""DCL Implode decoding speed, every comparison paired.

Usage (from the project root):
    python3 bench/dcl/run_bench.py [--build DIR] [--peer-streams DIR] [--megabytes N]
                                   [--pairs N] [--baseline-commit COMMIT] [--skip-own]
                                   [--skip-dynamite] [--only TEXT] [--seconds S]

Decodes two sets of streams, the independent ones first:
  - the streams in --peer-streams (default ../shared/fixtures/dcl-peer beside the project),
    written by a compressor that is not ours: a decoder change is judged on these first,
    since a decoder tuned on our own streams learns our compressor's habits;
  - our own: N MB (--megabytes, default 4) each of text, binary and repetitive data,
    compressed in both literal modes with all three dictionary sizes by the project's
    compressor at its best level (dcl_implode.h, what `ql_pack -c` writes), through
    dcl_bench_streams.
Every output is first checked against the plain data.

Each comparison runs the two sides alternately, in pairs (A B, then B A, ...), after one
warm-up run of each, and takes the ratio pair by pair: the machine's speed drifts between minutes, and
two runs a moment apart see the same machine. Printed for each stream: the median over
the pairs of each side's time and of the ratio, with the ratio's min-max, by CPU time
(user + system of the process, the steadier figure on a shared machine) and by wall time.

  - Against Debian's `dynamite` (plain-literal streams, the only ones it reads): file in,
    /dev/null out, one process per decode for both.
  - With --baseline-commit: against the decoder as of that commit, built with the same
    driver into a directory outside the project. Both decode each stream from memory,
    repeated in one process for about --seconds (default 0.25) per run
    (`dcl_explode_file --repeat`), so the ratio is the decoders' own.

Also printed: peak memory of our decoder, and instructions per output byte
(valgrind --tool=callgrind, which machine noise does not move) for us, the baseline and
dynamite.
Needs: dynamite, valgrind.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MODES = ["binary", "ascii"]
DICTS = ["1k", "2k", "4k"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(source, build_dir, targets):
    launcher = []
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    run(["cmake", "-S", source, "-B", build_dir, "-DQL_BUILD_BENCH=ON", "-DQL_BUILD_TESTS=OFF",
         "-DCMAKE_BUILD_TYPE=Release"] + launcher, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j2", "--target"] + targets, stdout=subprocess.DEVNULL)
    tools = {}
    for name in targets:
        path = os.path.join(build_dir, "bench", "dcl", name)
        if not os.path.exists(path):
            sys.exit("missing " + path)
        tools[name] = path
    return tools


def build_baseline(root, commit, work_root):
    """Our decoder as of `commit`, with today's driver (dcl_explode_file), built outside the
    project; the build is kept for the next run."""
    full = run(["git", "-C", root, "rev-parse", commit], stdout=subprocess.PIPE, text=True).stdout.strip()
    base = os.path.join(work_root, "dcl_baseline_" + full[:12])
    source = os.path.join(base, "src")
    if not os.path.isdir(source):
        os.makedirs(source)
        archive = subprocess.Popen(["git", "-C", root, "archive", full], stdout=subprocess.PIPE)
        run(["tar", "-x", "-C", source], stdin=archive.stdout)
        if archive.wait() != 0:
            sys.exit("git archive failed")
    shutil.copy(os.path.join(root, "bench", "dcl", "explode_file.cpp"),
                os.path.join(source, "bench", "dcl", "explode_file.cpp"))
    return build(source, os.path.join(base, "build"), ["dcl_explode_file"])["dcl_explode_file"]


def timed(cmd):
    """Runs cmd once; gives (wall s, user + system s) of its process."""
    start = time.perf_counter()
    process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("failed: " + " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime


def paired(ours, peer, pairs):
    """Runs ours and peer alternately, one warm-up run each first; gives per-pair lists of
    (wall, cpu) for both. The side that runs first in a pair changes from pair to pair: on
    this shared machine other jobs can come and go at about the pace of the runs, and with
    a fixed order such a rhythm can fall on one side only."""
    timed(ours)
    timed(peer)
    a, b = [], []
    for i in range(pairs):
        if i % 2 == 0:
            a.append(timed(ours))
            b.append(timed(peer))
        else:
            b.append(timed(peer))
            a.append(timed(ours))
    return a, b


def summary(a, b, index):
    """Median of each side and the median [min-max] of the pair-by-pair ratio b / a."""
    ratios = [y[index] / x[index] for x, y in zip(a, b)]
    return (statistics.median(x[index] for x in a), statistics.median(y[index] for y in b),
            statistics.median(ratios), min(ratios), max(ratios))


def check_output(cmd, out_path, plain_path):
    if os.path.exists(out_path):
        os.remove(out_path)
    run(cmd + [out_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path, "rb") as a, open(plain_path, "rb") as b:
        if a.read() != b.read():
            sys.exit("wrong output from " + " ".join(cmd))
    os.remove(out_path)


def ratio_text(s):
    return "%5.2f [%4.2f-%4.2f]" % (s[2], s[3], s[4])


def streams_in(directory):
    """(name, stream path, plain path) for every INPUT.MODE.DICT.imp with its INPUT.plain."""
    found = []
    for name in sorted(os.listdir(directory)):
        parts = name.split(".")
        if len(parts) == 4 and parts[3] == "imp" and parts[1] in MODES and parts[2] in DICTS:
            plain = os.path.join(directory, parts[0] + ".plain")
            if os.path.exists(plain):
                found.append((name[:-4], os.path.join(directory, name), plain))
    # Independent of listing order: by input, then mode (plain literals first), then dictionary.
    found.sort(key=lambda s: (s[0].split(".")[0], MODES.index(s[0].split(".")[1]), s[0].split(".")[2]))
    return found


def against_dynamite(ours, streams, pairs, work):
    print("  Against dynamite (plain-literal streams; file in, /dev/null out, a process per decode);")
    print("  x = dynamite's time / ours, median [min-max] over %d pairs" % pairs)
    print("  %-22s %9s %9s  %-19s %-19s" % ("stream", "ours CPU", "dyn. CPU", "x (CPU)", "x (wall)"))
    for name, stream, plain in streams:
        if ".binary." not in name:
            continue
        check_output(["dynamite", stream], os.path.join(work, "check.out"), plain)
        a, b = paired([ours, stream, "/dev/null"], ["dynamite", stream, "/dev/null"], pairs)
        cpu, wall = summary(a, b, 1), summary(a, b, 0)
        print("  %-22s %7.1fms %7.1fms  %-19s %-19s" % (name, 1e3 * cpu[0], 1e3 * cpu[1], ratio_text(cpu),
                                                     ratio_text(wall)))


def repeats_for(program, stream, seconds):
    """How many in-process decodes of `stream` take about `seconds`: the time of one decode
    is told apart from the process's start by running 1 and 11 of them."""
    one = timed([program, "--repeat", "1", stream])[1]
    eleven = timed([program, "--repeat", "11", stream])[1]
    return max(1, int(seconds * 10 / max(eleven - one, 1e-3)))


def against_baseline(ours, baseline, commit, streams, pairs, seconds):
    print("  Against our decoder as of %s (in-process, each run decodes its stream N times);" % commit)
    print("  x = the baseline's time / ours (above 1: we are faster), median [min-max] over %d pairs" % pairs)
    print("  %-22s %5s %9s %9s %8s  %-19s %-19s" % ("stream", "N", "ours CPU", "base CPU", "ours", "x (CPU)",
                                                  "x (wall)"))
    for name, stream, plain in streams:
        size = os.path.getsize(plain)
        times = repeats_for(ours, stream, seconds)
        a, b = paired([ours, "--repeat", str(times), stream], [baseline, "--repeat", str(times), stream], pairs)
        cpu, wall = summary(a, b, 1), summary(a, b, 0)
        print("  %-22s %5d %7.2fms %7.2fms %5.0fMB/s  %-19s %-19s" % (
            name, times, 1e3 * cpu[0] / times, 1e3 * cpu[1] / times, size * times / cpu[0] / 1e6, ratio_text(cpu),
            ratio_text(wall)))


def peak_kb(cmd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def instructions(cmd, work):
    out = os.path.join(work, "callgrind.out")
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split()[-1])
    sys.exit("no instruction count from valgrind")


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--peer-streams", default=os.path.join(os.path.dirname(root), "shared", "fixtures", "dcl-peer"))
    parser.add_argument("--megabytes", type=int, default=4)
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=0.25)
    parser.add_argument("--baseline-commit")
    parser.add_argument("--skip-own", action="store_true", help="only the independent streams")
    parser.add_argument("--skip-dynamite", action="store_true")
    parser.add_argument("--only", help="only the streams whose name contains this")
    options = parser.parse_args()
    for tool in ["dynamite", "valgrind"]:
        if shutil.which(tool) is None:
            sys.exit("needs " + tool)
    tools = build(root, options.build, ["dcl_bench_streams", "dcl_explode_file"])
    ours = tools["dcl_explode_file"]
    baseline = None
    if options.baseline_commit:
        baseline = build_baseline(root, options.baseline_commit, tempfile.gettempdir())

    work = tempfile.mkdtemp(prefix="dcl_bench_")
    try:
        sets = [("Independent streams (%s)" % options.peer_streams, streams_in(options.peer_streams))]
        if not options.skip_own:
            own = os.path.join(work, "own")
            os.mkdir(own)
            run([tools["dcl_bench_streams"], own, str(options.megabytes)], stdout=subprocess.DEVNULL)
            sets.append(("Our own streams (benchmark compressor, %d MB each)" % options.megabytes, streams_in(own)))
        print("DCL Implode decoding. CPU = user + system; times are medians over the pairs.")
        for title, streams in sets:
            streams = [s for s in streams if options.only is None or options.only in s[0]]
            if not streams:
                sys.exit("no streams for: " + title)
            for name, stream, plain in streams:
                check_output([ours, stream], os.path.join(work, "check.out"), plain)
                if baseline:
                    check_output([baseline, stream], os.path.join(work, "check.out"), plain)
            print()
            print(title)
            if not options.skip_dynamite:
                against_dynamite(ours, streams, options.pairs, work)
            if baseline:
                print()
                against_baseline(ours, baseline, options.baseline_commit, streams, options.pairs, options.seconds)

        print()
        peer = streams_in(options.peer_streams)
        largest = max(peer, key=lambda s: os.path.getsize(s[2]))
        print("Peak memory of our decoder on %s: %d KB" % (largest[0], peak_kb([ours, largest[1], "/dev/null"])))
        print()
        print("Instructions per output byte (callgrind, whole program, independent streams):")
        for name, stream, plain in peer:
            row = "  %-22s ours %6.2f" % (name, instructions([ours, stream, "/dev/null"], work) /
                                            float(os.path.getsize(plain)))
            if baseline:
                row += "   %s %6.2f" % (options.baseline_commit, instructions([baseline, stream, "/dev/null"], work) /
                                        float(os.path.getsize(plain)))
            if ".binary." in name:
                row += "   dynamite %6.2f" % (instructions(["dynamite", stream, "/dev/null"], work) /
                                              float(os.path.getsize(plain)))
            print(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
