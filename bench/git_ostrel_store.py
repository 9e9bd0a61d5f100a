#!/usr/bin/env python3
"""The outputs store of git ostrel: its size, and what it costs `git add -A` and `git checkout`.

Makes (once, deterministically) 300 notebooks shaped like real ones, 20 KB to 700 KB each
(log-uniform; the shapes of bench/git_ostrel.py), into bench/data/git-store/. Then, with the
store on and off (ostrel.restore), in a scratch repository over copies of them:

  add       `git add -A` of the 300 notebooks (the filter records what it removes)
  store     the store's size and file count after that add (and the commit), and its size
            against the bytes of outputs it holds (what cleaning takes out of the notebooks;
            target: at most 0.75)
  status    `git status` after touching every notebook (nothing changed), the median of the runs;
            also in the same repository without the filter (target: at most 1.5 times that)
  checkout  `git checkout` between two branches that differ in 100 notebooks (one code cell's
            source changed in each), both ways, the median of the runs
  back      after `git checkout other && git checkout -`: how many notebooks are byte for byte
            what they were, outputs included

Wall-clock times depend on the load of the machine; the processor time of git and every process
it waits for is given beside them.

Usage: bench/git_ostrel_store.py GIT_OSTREL_BINARY [--runs N]
"""

import argparse
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from git_ostrel import cpu_of_children, git, notebook  # noqa: E402

COUNT = 300
CHANGED = 100


def make_notebooks(folder):
    if os.path.exists(os.path.join(folder, "done")):
        return
    print("generating %d notebooks into %s (once)" % (COUNT, folder), flush=True)
    rng = random.Random(20261215)
    for i in range(COUNT):
        target = math.exp(rng.uniform(math.log(20_000), math.log(700_000)))
        nb = notebook(rng, i, target)
        sub = os.path.join(folder, "project%02d" % (i % 10))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "analysis %03d.ipynb" % i), "w", encoding="utf-8") as f:
            f.write(json.dumps(nb, sort_keys=True, indent=1, ensure_ascii=False,
                               separators=(",", ": ")) + "\n")
    open(os.path.join(folder, "done"), "w").close()


def timed(repo, *args, env):
    start, start_cpu = time.perf_counter(), cpu_of_children()
    git(repo, *args, env=env)
    return time.perf_counter() - start, cpu_of_children() - start_cpu


def edit_source(path):
    """Changes the source of the notebook's first code cell, keeping the file's layout."""
    with open(path, encoding="utf-8") as f:
        nb = json.load(f)
    for cell in nb["cells"]:
        if cell["cell_type"] == "code":
            cell["source"] = ["# changed on the other branch\n"] + cell["source"]
            break
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(nb, sort_keys=True, indent=1, ensure_ascii=False,
                           separators=(",", ": ")) + "\n")


def store_size(repo):
    folder = os.path.join(repo, ".git", "ostrel", "outputs")
    if not os.path.isdir(folder):
        return 0, 0
    names = os.listdir(folder)
    return sum(os.path.getsize(os.path.join(folder, n)) for n in names), len(names)


def touched_status(repo, files, notebooks, runs, env):
    """The median time of `git status` right after every notebook is touched."""
    times = []
    for _ in range(runs):
        now = time.time()
        for path in files:
            os.utime(os.path.join(repo, os.path.relpath(path, notebooks)), (now, now))
        time.sleep(1.1)  # past the second of the index, so no entry is racily clean
        times.append(timed(repo, "status", "--porcelain", env=env))
    return statistics.median(t[0] for t in times), statistics.median(t[1] for t in times)


def held_outputs(binary, files):
    """What cleaning takes out of the notebooks: the bytes of outputs the store holds."""
    return sum(os.path.getsize(p) - len(subprocess.run([binary, "clean", p], check=True,
                                                       capture_output=True).stdout)
               for p in files)


def copy_into(repo, notebooks, files):
    for path in files:
        target = os.path.join(repo, os.path.relpath(path, notebooks))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)


def run_without_filter(notebooks, files, runs, env):
    repo = tempfile.mkdtemp(prefix="git-ostrel-store-bench-plain-")
    try:
        copy_into(repo, notebooks, files)
        git(repo, "init", "-q", "-b", "main", env=env)
        git(repo, "add", "-A", env=env)
        git(repo, "commit", "-q", "-m", "notebooks", env=env)
        return touched_status(repo, files, notebooks, runs, env)
    finally:
        shutil.rmtree(repo)


def run(notebooks, files, restore, runs, env):
    repo = tempfile.mkdtemp(prefix="git-ostrel-store-bench-")
    try:
        copy_into(repo, notebooks, files)
        git(repo, "init", "-q", "-b", "main", env=env)
        git(repo, "ostrel", "install", env=env)
        git(repo, "config", "ostrel.restore", "true" if restore else "false", env=env)
        add = timed(repo, "add", "-A", env=env)
        git(repo, "commit", "-q", "-m", "notebooks", env=env)
        size = store_size(repo)
        status = touched_status(repo, files, notebooks, runs, env)
        git(repo, "checkout", "-q", "-b", "other", env=env)
        for path in files[::COUNT // CHANGED][:CHANGED]:
            edit_source(os.path.join(repo, os.path.relpath(path, notebooks)))
        git(repo, "commit", "-q", "-a", "-m", "other", env=env)
        checkouts = []
        for _ in range(runs):
            for branch in ("main", "other"):
                time.sleep(1.1)  # past the second of the index, so no entry is racily clean
                checkouts.append(timed(repo, "checkout", "-q", branch, env=env))
        git(repo, "checkout", "-q", "main", env=env)
        same = sum(open(p, "rb").read() ==
                   open(os.path.join(repo, os.path.relpath(p, notebooks)), "rb").read()
                   for p in files)
        checkout = (statistics.median(c[0] for c in checkouts),
                    statistics.median(c[1] for c in checkouts))
        return add, size, status, checkout, same
    finally:
        shutil.rmtree(repo)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    here = os.path.dirname(os.path.abspath(__file__))
    notebooks = os.path.join(here, "data", "git-store")
    make_notebooks(notebooks)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(notebooks) for f in fs
                   if f.endswith(".ipynb"))
    total = sum(os.path.getsize(f) for f in files)
    print("%d notebooks, %.0f MB; %d of them differ between the branches" %
          (len(files), total / 1e6, CHANGED))
    home = tempfile.mkdtemp(prefix="git-ostrel-store-home-")
    env = dict(os.environ, PATH=os.path.dirname(binary) + os.pathsep + os.environ["PATH"],
               HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="b", GIT_AUTHOR_EMAIL="b@example.invalid",
               GIT_COMMITTER_NAME="b", GIT_COMMITTER_EMAIL="b@example.invalid")
    held = held_outputs(binary, files)
    print("| store | `git add -A` | (processor) | store size | files | store / outputs held "
          "(target <= 0.75) | `git status`, all touched | (processor) | `git checkout`, 100 differ "
          "| (processor) | notebooks as they were after away and back |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    try:
        statuses = {}
        for restore in (True, False):
            add, size, status, checkout, same = run(notebooks, files, restore, args.runs, env)
            statuses[restore] = status
            print("| %s | %.2f s | %.2f s | %.1f MB | %d | %s | %.2f s | %.2f s | %.2f s | %.2f s "
                  "| %d of %d |" %
                  ("on" if restore else "off", add[0], add[1], size[0] / 1e6, size[1],
                   "%.2f (%.1f MB held)" % (size[0] / held, held / 1e6) if restore else "-",
                   status[0], status[1], checkout[0], checkout[1], same, len(files)), flush=True)
        plain = run_without_filter(notebooks, files, args.runs, env)
        print("| no filter | - | - | - | - | - | %.2f s | %.2f s | - | - | - |" % plain)
        print()
        print("`git status` after touching every notebook, store on against no filter: %.2fx "
              "(target <= 1.5x)" % (statuses[True][0] / plain[0]))
    finally:
        shutil.rmtree(home)


if __name__ == "__main__":
    main()
