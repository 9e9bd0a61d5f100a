#!/usr/bin/env python3
"""Times ostrel and `git-ostrel clean` against cat (the read floor), the reference JSON processor
and the peer (bench/peer.cpp: a generic SAX parser and writer doing the same transcoding) on the
benchmark notebooks and prints one table, then the targets with the measured figures.

Wall-clock time decides the figures; the CPU time (user + system) beside it shows how much of
the wall-clock time a busy machine added. Runs alternate between the commands of a file (cat, jq,
ostrel -o, ostrel, ostrel -c -o, git-ostrel clean, peer, peer -o, then again), so that a slow
spell of a shared machine hits them all alike; the figure is the median. Output goes to
/dev/null. Peak RSS is read by GNU time (/usr/bin/time -f %M) in one extra run of each command,
whose output goes through a pipe to be counted.

"x peer" is the command's time over the peer's: the full copy for ostrel and git-ostrel clean,
`peer -o` for ostrel -o and ostrel -c -o. A column whose program is missing (jq, the peer)
shows "-".

Usage: run.py --ostrel BIN --data DIR [--peer BIN] [--git-ostrel BIN] [--runs N]
              [--small-runs N] [--shapes a,b]
(--peer and --git-ostrel default to ostrel_peer and git-ostrel beside the ostrel binary.)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

JQ_FILTER = '.cells |= map(if .cell_type == "code" then .outputs = [] else . end)'
SHAPES = ["outputs", "cells", "numbers", "text"]


# The peer command each command is held against.
PEER_OF = {"ostrel": "peer", "git-ostrel clean": "peer", "ostrel -o": "peer -o",
           "ostrel -c -o": "peer -o"}


def commands(tools, path):
    """The commands of one file, leaving out those whose program is missing."""
    ostrel, git_ostrel, peer = tools["ostrel"], tools["git-ostrel"], tools["peer"]
    cmds = [("cat", ["cat", path])]
    if tools["jq"]:
        cmds.append(("jq", ["jq", "-c", JQ_FILTER, path]))
    cmds += [("ostrel -o", [ostrel, "-o", path]),
             ("ostrel", [ostrel, path]),
             ("ostrel -c -o", [ostrel, "-c", "-o", path])]
    if git_ostrel:
        cmds.append(("git-ostrel clean", [git_ostrel, "clean", path]))
    if peer:
        cmds += [("peer", [peer, path]), ("peer -o", [peer, "-o", path])]
    return cmds


def beside(ostrel, name, given):
    """The program given, or the one called name beside the ostrel binary; None when missing."""
    path = given or os.path.join(os.path.dirname(os.path.abspath(ostrel)), name)
    if os.access(path, os.X_OK):
        return path
    if given:
        sys.exit(f"not an executable: {given}")
    return None


def ratio_text(value, width, digits):
    return f"{'-':>{width}}" if value is None else f"{value:>{width}.{digits}f}"


def run_once(argv, devnull):
    """Wall-clock and CPU (user + system) seconds of one run, output to /dev/null; fails on a
    non-zero status."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)} (status {os.waitstatus_to_exitcode(status)})")
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_rss_and_output(argv):
    """Peak resident set size of one run, as GNU time reports it (kilobytes, converted), and the
    number of bytes the run wrote on its standard output."""
    with tempfile.NamedTemporaryFile("r") as report:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv],
                                stdout=subprocess.PIPE)
        written = 0
        while chunk := proc.stdout.read(1 << 20):
            written += len(chunk)
        if proc.wait() != 0:
            sys.exit(f"failed: {' '.join(argv)} (status {proc.returncode})")
        return int(report.read().split()[-1]) * 1024, written


def measure(cmds, runs, devnull):
    """Median wall-clock and CPU seconds per command over alternating runs, after one warm-up
    run each."""
    times = {name: [] for name, _ in cmds}
    cpu = {name: [] for name, _ in cmds}
    for name, argv in cmds:
        run_once(argv, devnull)
    for _ in range(runs):
        for name, argv in cmds:
            wall, used = run_once(argv, devnull)
            times[name].append(wall)
            cpu[name].append(used)
    return ({name: statistics.median(t) for name, t in times.items()},
            {name: statistics.median(t) for name, t in cpu.items()})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ostrel", required=True)
    ap.add_argument("--peer", help="default: ostrel_peer beside the ostrel binary")
    ap.add_argument("--git-ostrel", help="default: git-ostrel beside the ostrel binary")
    ap.add_argument("--data", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--small-runs", type=int, default=300)
    ap.add_argument("--shapes", default=",".join(SHAPES))
    args = ap.parse_args()
    devnull = os.open(os.devnull, os.O_WRONLY)
    tools = {"ostrel": args.ostrel, "jq": shutil.which("jq"),
             "git-ostrel": beside(args.ostrel, "git-ostrel", args.git_ostrel),
             "peer": beside(args.ostrel, "ostrel_peer", args.peer)}
    for name, shown in (("jq", "its rows are left out, jq/this shows -"),
                        ("git-ostrel", "its rows are left out"),
                        ("peer", "its rows are left out, x peer shows -")):
        if not tools[name]:
            print(f"({name} not found: {shown})")

    results = {}  # (shape, command) -> dict
    header = (f"{'file':<8} {'MB':>6}  {'command':<16} {'median s':>9} {'CPU s':>6} {'MB/s':>8} "
              f"{'x cat time':>10} {'jq/this':>8} {'x peer':>7} {'RSS MB':>7} {'RSS/in':>7} "
              f"{'RSS/(in+out)':>12}")
    print(header)
    print("-" * len(header))
    for shape in args.shapes.split(","):
        path = os.path.join(args.data, f"{shape}.ipynb")
        size = os.path.getsize(path)
        cmds = commands(tools, path)
        medians, cpu = measure(cmds, args.runs, devnull)
        for name, argv in cmds:
            t = medians[name]
            rss, written = peak_rss_and_output(argv)
            peer = medians.get(PEER_OF.get(name))
            row = {"seconds": t, "mbps": size / 1e6 / t, "vs_cat": t / medians["cat"],
                   "jq_ratio": medians["jq"] / t if "jq" in medians else None,
                   "peer_ratio": t / peer if peer else None, "rss": rss,
                   "rss_ratio": rss / size, "in_out": size + written,
                   "rss_in_out": rss / (size + written)}
            results[(shape, name)] = row
            print(f"{shape:<8} {size / 1e6:>6.1f}  {name:<16} {t:>9.3f} {cpu[name]:>6.2f} "
                  f"{row['mbps']:>8.0f} {row['vs_cat']:>10.2f} "
                  f"{ratio_text(row['jq_ratio'], 8, 1)} {ratio_text(row['peer_ratio'], 7, 2)} "
                  f"{rss / 1e6:>7.1f} {row['rss_ratio']:>7.2f} {row['rss_in_out']:>12.2f}",
                  flush=True)

    # Start-up: a small notebook, where process creation is most of the cost.
    small = os.path.join(args.data, "small.ipynb")
    small_cmds = [c for c in commands(tools, small) if c[0] not in ("jq", "ostrel -c -o")]
    small_medians, _ = measure(small_cmds, args.small_runs, devnull)
    print(f"\nsmall notebook ({os.path.getsize(small) / 1e3:.0f} KB, {args.small_runs} "
          "alternating runs):")
    for name, _ in small_cmds:
        print(f"  {name:<16} {small_medians[name] * 1e3:7.3f} ms  "
              f"{small_medians[name] / small_medians['cat']:5.2f} x cat")

    # The targets, each with its measured figure.
    print("\ntargets:")
    checks = []

    def target(text, value, ok):
        checks.append(ok)
        print(f"  {'met ' if ok else 'MISS'}  {text}: {value}")

    def cannot(text, missing):
        print(f"  -     {text}: no {missing}")

    def row(shape, name):
        return results.get((shape, name))

    o = row("outputs", "ostrel -o")
    if o:
        target("ostrel -o on outputs >= 1000 MB/s", f"{o['mbps']:.0f} MB/s", o["mbps"] >= 1000)
        if o["jq_ratio"] is None:
            cannot("ostrel -o on outputs >= 10x jq", "jq")
        else:
            target("ostrel -o on outputs >= 10x jq", f"{o['jq_ratio']:.1f}x", o["jq_ratio"] >= 10)
        target("ostrel -o on outputs RSS <= 0.5x input", f"{o['rss_ratio']:.2f}x",
               o["rss_ratio"] <= 0.5)
    for shape, floor, rss_cap in (("cells", 150, 2.0), ("numbers", 250, 1.5), ("text", 250, 1.5)):
        r = row(shape, "ostrel -o")
        if r:
            target(f"ostrel -o on {shape} >= {floor} MB/s", f"{r['mbps']:.0f} MB/s",
                   r["mbps"] >= floor)
            if r["jq_ratio"] is None:
                cannot(f"ostrel -o on {shape} >= 8x jq", "jq")
            else:
                target(f"ostrel -o on {shape} >= 8x jq", f"{r['jq_ratio']:.1f}x",
                       r["jq_ratio"] >= 8)
            target(f"ostrel -o on {shape} RSS <= {rss_cap}x input", f"{r['rss_ratio']:.2f}x",
                   r["rss_ratio"] <= rss_cap)
    p = row("outputs", "ostrel")
    if p:
        target("ostrel on outputs >= 400 MB/s", f"{p['mbps']:.0f} MB/s", p["mbps"] >= 400)
    ratio = small_medians["ostrel -o"] / small_medians["cat"]
    target("ostrel -o on the small notebook <= 1.3x cat", f"{ratio:.2f}x", ratio <= 1.3)

    # Against the peer, and memory against what the run must hold at most: its input and output.
    for shape in args.shapes.split(","):
        for name in ("ostrel", "ostrel -o", "git-ostrel clean"):
            r = row(shape, name)
            text = f"{name} on {shape} <= 0.5x {PEER_OF[name]}"
            if r and r["peer_ratio"] is not None:
                target(text, f"{r['peer_ratio']:.2f}x", r["peer_ratio"] <= 0.5)
            elif r:
                cannot(text, "peer")
        for name in ("ostrel", "ostrel -o", "ostrel -c -o", "git-ostrel clean"):
            r = row(shape, name)
            if r:
                cap = 1.1 * r["in_out"] + 8 * 2**20
                target(f"{name} on {shape} peak RSS <= 1.1x (in+out) + 8 MiB",
                       f"{r['rss'] / 2**20:.1f} MiB of {cap / 2**20:.1f} MiB", r["rss"] <= cap)
    for name in ("ostrel -o", "ostrel"):
        ratio = small_medians[name] / small_medians["cat"]
        target(f"{name} on the small notebook <= 1.05x cat", f"{ratio:.2f}x", ratio <= 1.05)
    print(f"\n{sum(checks)} of {len(checks)} targets met")


if __name__ == "__main__":
    main()
