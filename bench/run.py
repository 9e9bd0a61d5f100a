#!/usr/bin/env python3
"""Times ostrel against cat (the read floor) and the reference JSON processor on the benchmark
notebooks and prints one table, then the throughput targets with the measured figures.

Wall-clock time decides the figures; the CPU time (user + system) beside it shows how much of
the wall-clock time a busy machine added. Runs alternate between the commands of a file (cat, jq, ostrel -o, ostrel, ostrel -c -o, then
again), so that a slow spell of a shared machine hits them all alike; the figure is the median.
Output goes to /dev/null. Peak RSS is read by GNU time (/usr/bin/time -f %M) in one extra run of
each command.

Usage: run.py --ostrel BIN --data DIR [--runs N] [--small-runs N] [--shapes a,b]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

JQ_FILTER = '.cells |= map(if .cell_type == "code" then .outputs = [] else . end)'
SHAPES = ["outputs", "cells", "numbers", "text"]


def commands(ostrel, path):
    return [
        ("cat", ["cat", path]),
        ("jq", ["jq", "-c", JQ_FILTER, path]),
        ("ostrel -o", [ostrel, "-o", path]),
        ("ostrel", [ostrel, path]),
        ("ostrel -c -o", [ostrel, "-c", "-o", path]),
    ]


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


def peak_rss_bytes(argv):
    """Peak resident set size of one run, as GNU time reports it (kilobytes, converted)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv],
                       stdout=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) * 1024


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
    ap.add_argument("--data", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--small-runs", type=int, default=300)
    ap.add_argument("--shapes", default=",".join(SHAPES))
    args = ap.parse_args()
    devnull = os.open(os.devnull, os.O_WRONLY)

    results = {}  # (shape, command) -> dict
    header = (f"{'file':<8} {'MB':>6}  {'command':<13} {'median s':>9} {'CPU s':>6} {'MB/s':>8} "
              f"{'x cat time':>10} {'jq/this':>8} {'RSS MB':>7} {'RSS/in':>7}")
    print(header)
    print("-" * len(header))
    for shape in args.shapes.split(","):
        path = os.path.join(args.data, f"{shape}.ipynb")
        size = os.path.getsize(path)
        cmds = commands(args.ostrel, path)
        medians, cpu = measure(cmds, args.runs, devnull)
        for name, argv in cmds:
            t = medians[name]
            rss = peak_rss_bytes(argv)
            row = {"seconds": t, "mbps": size / 1e6 / t, "vs_cat": t / medians["cat"],
                   "jq_ratio": medians["jq"] / t, "rss": rss, "rss_ratio": rss / size}
            results[(shape, name)] = row
            print(f"{shape:<8} {size / 1e6:>6.1f}  {name:<13} {t:>9.3f} {cpu[name]:>6.2f} "
                  f"{row['mbps']:>8.0f} "
                  f"{row['vs_cat']:>10.2f} {row['jq_ratio']:>8.1f} {rss / 1e6:>7.1f} "
                  f"{row['rss_ratio']:>7.2f}", flush=True)

    # Start-up: a small notebook, where process creation is most of the cost.
    small = os.path.join(args.data, "small.ipynb")
    small_cmds = [("cat", ["cat", small]), ("ostrel -o", [args.ostrel, "-o", small]),
                  ("ostrel", [args.ostrel, small])]
    small_medians, _ = measure(small_cmds, args.small_runs, devnull)
    print(f"\nsmall notebook ({os.path.getsize(small) / 1e3:.0f} KB, {args.small_runs} "
          "alternating runs):")
    for name, _ in small_cmds:
        print(f"  {name:<10} {small_medians[name] * 1e3:7.3f} ms  "
              f"{small_medians[name] / small_medians['cat']:5.2f} x cat")

    # The targets, each with its measured figure.
    print("\ntargets:")
    checks = []

    def target(text, value, ok):
        checks.append(ok)
        print(f"  {'met ' if ok else 'MISS'}  {text}: {value}")

    def row(shape, name):
        return results.get((shape, name))

    o = row("outputs", "ostrel -o")
    if o:
        target("ostrel -o on outputs >= 1000 MB/s", f"{o['mbps']:.0f} MB/s", o["mbps"] >= 1000)
        target("ostrel -o on outputs >= 10x jq", f"{o['jq_ratio']:.1f}x", o["jq_ratio"] >= 10)
        target("ostrel -o on outputs RSS <= 0.5x input", f"{o['rss_ratio']:.2f}x",
               o["rss_ratio"] <= 0.5)
    for shape, floor, rss_cap in (("cells", 150, 2.0), ("numbers", 250, 1.5), ("text", 250, 1.5)):
        r = row(shape, "ostrel -o")
        if r:
            target(f"ostrel -o on {shape} >= {floor} MB/s", f"{r['mbps']:.0f} MB/s",
                   r["mbps"] >= floor)
            target(f"ostrel -o on {shape} >= 8x jq", f"{r['jq_ratio']:.1f}x", r["jq_ratio"] >= 8)
            target(f"ostrel -o on {shape} RSS <= {rss_cap}x input", f"{r['rss_ratio']:.2f}x",
                   r["rss_ratio"] <= rss_cap)
    p = row("outputs", "ostrel")
    if p:
        target("ostrel on outputs >= 400 MB/s", f"{p['mbps']:.0f} MB/s", p["mbps"] >= 400)
    ratio = small_medians["ostrel -o"] / small_medians["cat"]
    target("ostrel -o on the small notebook <= 1.3x cat", f"{ratio:.2f}x", ratio <= 1.3)
    print(f"\n{sum(checks)} of {len(checks)} targets met")


if __name__ == "__main__":
    main()
