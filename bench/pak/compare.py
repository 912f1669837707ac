#!/usr/bin/env python3
"""Times commands against each other in one run, interleaved so that a busy machine weighs on
all of them alike, and reports each one's median wall time and median CPU time (user +
system, which other load on the machine disturbs less) and the ratios of both.

Before every timed run the command's outputs are removed and the file system is synced, so
that no run pays for the previous one's writes.

Usage: compare.py RUNS NAME 'PREPARE' 'COMMAND' [NAME 'PREPARE' 'COMMAND' ...]
The first command is the one measured; every other is a peer it is compared with.
"""
import os
import statistics
import subprocess
import sys
import time


def timed(command):
    """Wall seconds and CPU seconds of one run of a shell command."""
    start = time.perf_counter()
    process = subprocess.Popen(["bash", "-c", command], stdout=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    return elapsed, usage.ru_utime + usage.ru_stime


def main():
    runs = int(sys.argv[1])
    specs = sys.argv[2:]
    if runs < 1 or not specs or len(specs) % 3:
        sys.exit(__doc__)
    commands = [specs[i:i + 3] for i in range(0, len(specs), 3)]
    times = {name: [] for name, _, _ in commands}
    cpu = {name: [] for name, _, _ in commands}
    for round_number in range(runs + 1):  # round 0 warms the caches and is not counted
        for name, prepare, command in commands:
            subprocess.run(["bash", "-c", prepare + "; sync"], check=True)
            elapsed, seconds = timed(command)
            if round_number > 0:
                times[name].append(elapsed)
                cpu[name].append(seconds)
    wall = {name: statistics.median(values) for name, values in times.items()}
    work = {name: statistics.median(values) for name, values in cpu.items()}
    for name, _, _ in commands:
        values = " ".join("%.2f" % v for v in times[name])
        print("%-10s wall %6.2f s   cpu %6.2f s   (wall per run: %s)" % (name, wall[name], work[name], values))
    first = commands[0][0]
    for name, _, _ in commands[1:]:
        print("ratio %s / %s: wall %.2f, cpu %.2f" % (first, name, wall[first] / wall[name], work[first] / work[name]))


if __name__ == "__main__":
    main()
