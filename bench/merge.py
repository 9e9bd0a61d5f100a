#!/usr/bin/env python3
"""The merge driver against git's own line merge, on the same three 10 MB notebooks.

Makes (deterministically) a base notebook of about 10 MB and two sides that each edit lines in a
few cells and insert cells, at places apart so that both merges are clean, in two shapes:

  source     10 MB of cell sources and no outputs: a clean form as git stores it with the filter,
             the worst case for the driver (nothing is cleared away before the merge)
  outputs    the same cells with images and text in their outputs, up to 10 MB: a notebook as
             git stores it without the filter

Then times, on the same three files, `git-ostrel merge BASE OURS THEIRS 7 a.ipynb` and
`git merge-file -q OURS BASE THEIRS` (each writing its result into a fresh copy of OURS), and
prints the median wall-clock and processor time of several runs: the machine may be shared, so
single runs say little.

Usage: bench/merge.py GIT_OSTREL_BINARY [--runs N]
"""

import argparse
import base64
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

TARGET = 10_000_000


def code(rng, n):
    words = ["value", "frame", "result", "index", "total", "count", "model", "data", "row"]
    return [f"{rng.choice(words)}_{i} = compute({rng.choice(words)}, {rng.randint(0, 999)})\n"
            for i in range(n)]


def cell(rng, index, outputs):
    c = {"cell_type": "code", "execution_count": None, "id": f"cell-{index:06d}",
         "metadata": {}, "outputs": [], "source": code(rng, rng.randint(10, 60))}
    c["source"][-1] = c["source"][-1].rstrip("\n")
    if outputs:
        c["execution_count"] = index + 1
        c["outputs"] = [{"output_type": "display_data", "metadata": {},
                         "data": {"image/png": base64.b64encode(rng.randbytes(6000)).decode(),
                                  "text/plain": ["<Figure>"]}},
                        {"output_type": "stream", "name": "stdout",
                         "text": [f"line {i}\n" for i in range(40)]}]
    return c


def notebook(cells):
    return {"cells": cells, "nbformat": 4, "nbformat_minor": 5,
            "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3",
                                        "language": "python"}}}


def dump(nb):
    return json.dumps(nb, indent=1, sort_keys=True, ensure_ascii=False) + "\n"


def make(folder, outputs):
    rng = random.Random(19)
    cells = []
    while len(dump(notebook(cells))) < TARGET:
        for _ in range(100):
            cells.append(cell(rng, len(cells), outputs))
    base = notebook(cells)

    def side(edit_from, insert_at, name):
        nb = json.loads(json.dumps(base))
        cs = nb["cells"]
        for k in range(edit_from, len(cs), max(1, len(cs) // 20)):
            cs[k]["source"][1] = f"edited_by_{name} = {k}\n"
        new = cell(random.Random(name), 900_000 + insert_at, False)
        new["id"] = f"new-{name}"
        cs.insert(insert_at, new)
        return nb

    n = len(cells)
    files = {"base": base, "ours": side(3, n // 3, "ours"), "theirs": side(7, 2 * n // 3, "theirs")}
    paths = {}
    for name, nb in files.items():
        paths[name] = os.path.join(folder, f"{name}.ipynb")
        with open(paths[name], "w", encoding="utf-8") as f:
            f.write(dump(nb))
    return paths


def run_timed(command, ours, scratch):
    shutil.copyfile(ours, scratch)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    print(f"median of {args.runs} runs each; wall-clock and processor seconds")
    print(f"{'notebook':10} {'MB':>5} {'merge-file wall/cpu':>20} {'driver wall/cpu':>17} "
          f"{'ratio':>6}")
    with tempfile.TemporaryDirectory() as folder:
        for shape in ("source", "outputs"):
            paths = make(folder, shape == "outputs")
            scratch = os.path.join(folder, "result.ipynb")
            commands = {
                "merge-file": ["git", "merge-file", "-q", scratch, paths["base"], paths["theirs"]],
                "driver": [binary, "merge", paths["base"], scratch, paths["theirs"], "7", "a.ipynb"],
            }
            times = {name: [] for name in commands}
            for _ in range(args.runs):
                for name, command in commands.items():
                    wall, cpu, status = run_timed(command, paths["ours"], scratch)
                    if status != 0:
                        raise SystemExit(f"{name} on {shape}: status {status} (not a clean merge)")
                    times[name].append((wall, cpu))
            med = {name: (statistics.median(w for w, _ in t), statistics.median(c for _, c in t))
                   for name, t in times.items()}
            size = os.path.getsize(paths["base"]) / 1e6
            (gw, gc), (dw, dc) = med["merge-file"], med["driver"]
            print(f"{shape:10} {size:5.1f} {gw:10.3f} /{gc:7.3f}  {dw:8.3f} /{dc:7.3f} "
                  f"{dw / gw:6.2f}")


if __name__ == "__main__":
    main()
