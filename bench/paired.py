#!/usr/bin/env python3
"""Paired timing of a tool against its peers, for a machine whose speed drifts.

A shared machine can run the same command twice as fast one minute as the next, so timing
each side on its own (best of N of one, median of N of the other) moves a ratio as much as
the code does. Here every round runs the tool and each peer once, one after the other, and
the ratio is taken within the round, where both sides met the same load; the rounds give its
median and its spread (min-max). The order turns round from one round to the next (tool
first, then tool last: A B, B A, A B, ...), so that neither side always meets the caches,
the disk's write-back or the clock speed that the other left behind. A first round warms the caches and is
not counted. Before every run the command's outputs are removed (its prepare step) and the
file system is synced, so that no run pays for the writes of the one before; they are also
removed right after the run, before they reach the disk.

Measured per run: wall time; CPU time (user + system of the command and of every process it
waited for), which other users' load disturbs less. The counted runs start the command
itself: going through a measuring program would add that program's own start, about a
millisecond of CPU, to both sides of every ratio and pull the ratios of short commands
towards 1. Peak resident memory, which the load does not change, is measured once per
command, in the warm-up round, through /usr/bin/time: its %M is the peak of the command
itself, where a child's own figure from wait4 would start at the size of this Python
process it was forked from.

A peer can come in several forms, such as dd with different block sizes, so that the tool
meets it at its fastest: every form runs in every round, and the one with the least CPU time
relative to the tool (the median of its paired ratios) is marked as the peer. CPU time, because
that is the cost a form changes; wall time adds the waits for other users.

Use it as a module (see bench/layers/convert_vs_cp.py) or from the shell:
    paired.py [--runs N] NAME 'PREPARE' 'COMMAND' [NAME 'PREPARE' 'COMMAND' ...]
The first command is the tool, every other one a peer. Forms of one peer come one after the
other, named PEER: FORM (for instance "dd: bs=64K"). PREPARE and COMMAND are bash command
lines run in the current directory; COMMAND must exit with status 0. Its peak memory is at
least that of the bash it starts in (about 3 MiB).
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Callable, List, NamedTuple, Optional, Sequence, Tuple

TIME = "/usr/bin/time"


@dataclass
class Command:
    name: str                                  # how the printed tables call it
    argv: List[str]
    cwd: Optional[str] = None
    prepare: Optional[Callable[[], None]] = None  # removes what an earlier run wrote
    exit_codes: Tuple[int, ...] = (0,)         # the statuses of a run that did its whole job


class Sample(NamedTuple):
    cpu: float        # seconds
    wall: float       # seconds
    peak_mib: float


METRICS = [("cpu", "CPU s"), ("wall", "wall s"), ("peak_mib", "peak MiB")]


def describe(command: Command) -> str:
    return command.argv[2] if command.argv[:2] == ["bash", "-c"] else shlex.join(command.argv)


def run_once(command: Command, peak_memory: bool = False) -> Sample:
    """One run of the command. With `peak_memory` it runs through /usr/bin/time for its peak
    memory, and its times include the measuring program's; otherwise peak_mib is 0."""
    if command.prepare:
        command.prepare()
    os.sync()
    with tempfile.NamedTemporaryFile("r", prefix="paired_") as log:
        argv = [TIME, "-f", "%M", "-o", log.name] + command.argv if peak_memory else command.argv
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=command.cwd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode not in command.exit_codes:
            sys.exit("%s: exit status %d (%s)" % (command.name, process.returncode, describe(command)))
        peak_kib = int(log.read().split()[-1]) if peak_memory else 0  # after a line about a non-zero status, if any
    if command.prepare:
        # Also right away, while the outputs are still only in memory: once on disk, every
        # deleted file costs a discard here, and deleting took longer than the runs.
        command.prepare()
    return Sample(usage.ru_utime + usage.ru_stime, wall, peak_kib / 1024)


def round_order(count: int, round_number: int) -> List[int]:
    """The order in which round `round_number` runs `count` commands: as given in even
    rounds, reversed in odd ones, so that the tool runs first and last in turn."""
    order = list(range(count))
    return order[::-1] if round_number % 2 else order


def alternate(commands: Sequence[Command], rounds: int) -> List[List[Sample]]:
    """Runs the commands in turn, one warm-up round and then `rounds` counted ones, in the
    order of round_order; gives each command's samples, round by round, each with the peak
    memory its warm-up run measured."""
    samples: List[List[Sample]] = [[] for _ in commands]
    peaks = [0.0] * len(commands)
    for round_number in range(rounds + 1):
        for index in round_order(len(commands), round_number):
            if round_number == 0:
                peaks[index] = run_once(commands[index], peak_memory=True).peak_mib
            else:
                samples[index].append(run_once(commands[index])._replace(peak_mib=peaks[index]))
    return samples


def spread(values: Sequence[float], digits: int = 2) -> str:
    """The median and the range, as "1.23 (1.10-1.40)"."""
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def compare(tool: Command, peers: Sequence[Sequence[Command]], rounds: int) -> List[Tuple[Command, dict]]:
    """Times the tool against its peers, each given as its forms, in alternating rounds. Prints
    every command's figures and the tool/form ratios taken round by round; a peer that comes
    in several forms is met at its fastest: the form with the least CPU time in the rounds.
    Gives, per peer, that form and each metric's list of ratios."""
    commands = [tool] + [form for forms in peers for form in forms]
    print("%d rounds after one warm-up, each running %s in turn (in reverse every other round); median (min-max):" %
          (rounds, ", ".join(c.name for c in commands)), flush=True)
    samples = alternate(commands, rounds)
    row = "  %-*s %-22s %-22s %s"
    width = len(tool.name) + 5 + max(len(c.name) for c in commands)
    print(row % (width, "", *[label for _, label in METRICS]))
    for command, runs in zip(commands, samples):
        print(row % (width, command.name, *[spread([getattr(s, metric) for s in runs], 1 if metric == "peak_mib" else 2)
                                            for metric, _ in METRICS]))
    print("  ratios, round by round (below 1: %s took less):" % tool.name)
    chosen = []
    form_samples = iter(samples[1:])
    for forms in peers:
        by_form = [{metric: [getattr(a, metric) / max(getattr(b, metric), 1e-9) for a, b in zip(samples[0], runs)]
                    for metric, _ in METRICS} for runs in (next(form_samples) for _ in forms)]
        fastest = max(range(len(forms)), key=lambda i: statistics.median(by_form[i]["cpu"]))
        for index, form in enumerate(forms):
            name = "%s / %s%s" % (tool.name, form.name, " *" if len(forms) > 1 and index == fastest else "")
            print(row % (width, name, *[spread(by_form[index][metric]) for metric, _ in METRICS]))
        chosen.append((forms[fastest], by_form[fastest]))
    if any(len(forms) > 1 for forms in peers):
        print("  (* the fastest form of its peer, by CPU time)")
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="counted rounds (default 5)")
    parser.add_argument("triples", nargs="+", metavar="NAME PREPARE COMMAND")
    args = parser.parse_args()
    if args.runs < 1 or len(args.triples) < 6 or len(args.triples) % 3:
        parser.error("give a tool and at least one peer, each as NAME PREPARE COMMAND")
    groups: List[List[Command]] = []
    previous_peer = None
    for i in range(0, len(args.triples), 3):
        name, prepare, command = args.triples[i:i + 3]
        peer, colon, form = name.partition(":")
        entry = Command(peer + " " + form.strip() if colon else name, ["bash", "-c", command],
                        prepare=lambda line=prepare: subprocess.run(["bash", "-c", line], check=True))
        if colon and i > 0 and peer == previous_peer:
            groups[-1].append(entry)
        else:
            groups.append([entry])
        previous_peer = peer if colon else None
    if len(groups[0]) > 1:
        parser.error("the tool comes in one form only")
    compare(groups[0][0], groups[1:], args.runs)


if __name__ == "__main__":
    main()
