#!/usr/bin/env python3
"""git ostrel as a git filter: the time of `git add -A`, then of `git status` on a touched tree.

Makes (once, deterministically) 1,000 notebooks shaped like real ones, 20 KB to 2 MB each
(log-uniform), with PNG images, text streams, HTML tables and errors in their outputs, laid out
as the notebook application saves them, into bench/data/git/. Then, in a scratch repository over
them, times each clean filter:

  process    filter.ostrel.process = git-ostrel filter-process (one process per git command)
  per-file   filter.ostrel.clean = git-ostrel clean (one process per notebook)
  jq         filter.ostrel.clean = jq -c '.cells |= map(...)' (outputs emptied)
  none       no filter at all (git storing the notebooks with their outputs)
  floor      no filter, over the clean forms of the notebooks: git's own cost of storing what
             the filters produce, below which no filter can go
  nbconvert  jupyter nbconvert --ClearOutputPreprocessor.enabled=True --to notebook --stdout,
             on 100 of the notebooks only (with the process filter on the same 100 beside it)

Wall-clock times depend on the load of the machine; the processor time of git and every process
it waits for is given beside them.

Usage: bench/git_ostrel.py GIT_OSTREL_BINARY [--runs N] [--only ROW,ROW (names as in the table)]
"""

import argparse
import base64
import json
import math
import os
import random
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

COUNT = 1000
SUBSET = 100  # for nbconvert
JQ = "jq -c '.cells |= map(if .cell_type == \"code\" then .outputs = [] else . end)'"
NBCONVERT = ("jupyter nbconvert --ClearOutputPreprocessor.enabled=True --to notebook --stdout"
             " --stdin --log-level=ERROR")


# ---- The notebooks ----------------------------------------------------------------------------

def lines(text):
    return text.splitlines(True)


def png(rng, size):
    return base64.b64encode(rng.randbytes(size)).decode() + "\n"


def output(rng, count):
    kind = rng.random()
    if kind < 0.35:
        return {"output_type": "display_data", "metadata": {},
                "data": {"image/png": png(rng, rng.randint(5_000, 120_000)),
                         "text/plain": ["<Figure size 640x480 with 1 Axes>"]}}
    if kind < 0.65:
        text = "".join("epoch %d: loss=%.6f acc=%.4f — ok\n" % (i, rng.random(), rng.random())
                       for i in range(rng.randint(5, 400)))
        return {"output_type": "stream", "name": "stdout", "text": lines(text)}
    if kind < 0.9:
        rows = "".join("<tr><td>%d</td><td>%.3f</td><td>naïve</td></tr>\n" % (i, rng.random())
                       for i in range(rng.randint(5, 200)))
        return {"output_type": "execute_result", "execution_count": count, "metadata": {},
                "data": {"text/html": lines("<table>\n" + rows + "</table>\n"),
                         "text/plain": ["   a      b\n", "0  1  0.5"]}}
    return {"output_type": "error", "ename": "ValueError", "evalue": "bad value",
            "traceback": ["\u001b[0;31m---------------------------------------------------------------------------\u001b[0m",
                          "\u001b[0;31mValueError\u001b[0m: bad value"]}


def notebook(rng, index, target):
    cells = []
    size = 2_000
    count = 0
    while size < target:
        cell_id = "%08x" % rng.getrandbits(32)
        if rng.random() < 0.3:
            text = "## Step %d\n\nWe look at the data — *again*, with ünïcode.\n" % len(cells)
            cells.append({"cell_type": "markdown", "id": cell_id, "metadata": {},
                          "source": lines(text)})
            size += len(text) + 80
            continue
        count += 1
        outs = [output(rng, count) for _ in range(rng.randint(0, 3))]
        code = "df = load(%d)\nplot(df[\"value\"], bins=%d)\n" % (index, rng.randint(5, 50))
        cells.append({"cell_type": "code", "execution_count": count, "id": cell_id,
                      "metadata": {"tags": []} if rng.random() < 0.2 else {},
                      "outputs": outs, "source": lines(code)})
        size += len(json.dumps(outs)) + len(code) + 150
    return {"cells": cells, "nbformat": 4, "nbformat_minor": 5,
            "metadata": {"kernelspec": {"display_name": "Python 3", "language": "python",
                                        "name": "python3"},
                         "language_info": {"name": "python", "version": "3.11.2"}}}


def make_notebooks(folder):
    if os.path.exists(os.path.join(folder, "done")):
        return
    print("generating %d notebooks into %s (once)" % (COUNT, folder), flush=True)
    rng = random.Random(20240613)
    for i in range(COUNT):
        target = math.exp(rng.uniform(math.log(20_000), math.log(2_000_000)))
        nb = notebook(rng, i, target)
        sub = os.path.join(folder, "project%02d" % (i % 20))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "analysis %03d.ipynb" % i), "w", encoding="utf-8") as f:
            f.write(json.dumps(nb, sort_keys=True, indent=1, ensure_ascii=False,
                               separators=(",", ": ")) + "\n")
    open(os.path.join(folder, "done"), "w").close()


# ---- Timing -----------------------------------------------------------------------------------

def git(repo, *args, env=None):
    subprocess.run(["git", *args], cwd=repo, check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(repo, *args, env):
    """Wall-clock seconds, and processor seconds of git and every process it waited for."""
    start, start_cpu = time.perf_counter(), cpu_of_children()
    git(repo, *args, env=env)
    return time.perf_counter() - start, cpu_of_children() - start_cpu


def scratch_repo(notebooks, files, config, env):
    """A fresh repository whose work tree holds hard links to the notebooks."""
    repo = tempfile.mkdtemp(prefix="git-ostrel-bench-")
    for path in files:
        target = os.path.join(repo, os.path.relpath(path, notebooks))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(path, target)
    git(repo, "init", "-q", env=env)
    for key, value in config.items():
        git(repo, "config", key, value, env=env)
    if config:
        with open(os.path.join(repo, ".git", "info", "attributes"), "w") as f:
            f.write("*.ipynb filter=ostrel\n")
    return repo


def measure(notebooks, files, config, runs, env):
    """Median (wall, processor) seconds of `git add -A`, and of `git status` after every notebook
    is touched."""
    adds, statuses = [], []
    for _ in range(runs):
        repo = scratch_repo(notebooks, files, config, env)
        try:
            adds.append(timed(repo, "add", "-A", env=env))
            git(repo, "commit", "-q", "-m", "notebooks", env=env)
            time.sleep(1.1)  # past the second of the index, so no entry is racily clean
            now = time.time()
            for path in files:
                os.utime(os.path.join(repo, os.path.relpath(path, notebooks)), (now, now))
            statuses.append(timed(repo, "status", "--porcelain", env=env))
        finally:
            shutil.rmtree(repo)
    def median(pairs):
        return statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs)

    return median(adds), median(statuses)


def make_clean_copies(binary, notebooks, files):
    """The clean forms of the notebooks, in bench/data/git-clean (made once)."""
    folder = notebooks + "-clean"
    if not os.path.exists(os.path.join(folder, "done")):
        for path in files:
            target = os.path.join(folder, os.path.relpath(path, notebooks))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                subprocess.run([binary, "clean", path], stdout=out, check=True)
        open(os.path.join(folder, "done"), "w").close()
    return folder, [os.path.join(folder, os.path.relpath(p, notebooks)) for p in files]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", help="comma-separated row names to run (default: all)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    here = os.path.dirname(os.path.abspath(__file__))
    notebooks = os.path.join(here, "data", "git")
    make_notebooks(notebooks)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(notebooks) for f in fs
                   if f.endswith(".ipynb"))
    subset = files[::COUNT // SUBSET]
    total = sum(os.path.getsize(f) for f in files)
    print("%d notebooks, %.0f MB; %d of them, %.0f MB, for nbconvert" %
          (len(files), total / 1e6, len(subset), sum(os.path.getsize(f) for f in subset) / 1e6))

    env = dict(os.environ, PATH=os.path.dirname(binary) + os.pathsep + os.environ["PATH"],
               GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="b", GIT_AUTHOR_EMAIL="b@example.invalid",
               GIT_COMMITTER_NAME="b", GIT_COMMITTER_EMAIL="b@example.invalid")
    process = {"filter.ostrel.process": binary + " filter-process",
               "filter.ostrel.required": "true"}
    per_file = {"filter.ostrel.clean": binary + " clean", "filter.ostrel.required": "true"}
    jq = {"filter.ostrel.clean": JQ, "filter.ostrel.required": "true"}
    nbconvert = {"filter.ostrel.clean": NBCONVERT, "filter.ostrel.required": "true"}
    # The slow filters run once: their spread is small beside the ratios.
    clean_folder, clean_files = make_clean_copies(binary, notebooks, files)
    rows = [("process filter", files, process, args.runs),
            ("per-file `git ostrel clean`", files, per_file, 1),
            ("jq", files, jq, 1),
            ("none", files, {}, 1),
            ("floor: no filter on the clean forms", clean_files, {}, args.runs),
            ("process filter, 100 notebooks", subset, process, args.runs)]
    if shutil.which("jupyter-nbconvert"):
        rows.append(("nbconvert, 100 notebooks", subset, nbconvert, 1))
    if args.only:
        rows = [r for r in rows if r[0] in args.only.split(",")]
    results = {}
    print("| filter | notebooks | `git add -A` | (processor) | `git status`, all touched | (processor) |")
    print("|---|---|---|---|---|---|")
    for name, chosen, config, runs in rows:
        base = clean_folder if chosen is clean_files else notebooks
        add, status = measure(base, chosen, config, runs, env)
        results[name] = (add, status)
        print("| %s | %d | %.2f s | %.2f s | %.2f s | %.2f s |" %
              (name, len(chosen), add[0], add[1], status[0], status[1]), flush=True)
    def ratios(slow, fast):
        if slow not in results or fast not in results:
            return "not measured"
        (s_add, s_status), (f_add, f_status) = results[slow], results[fast]
        return "%.0fx on add (%.0fx in processor time), %.0fx on status (%.0fx)" % (
            s_add[0] / f_add[0], s_add[1] / f_add[1], s_status[0] / f_status[0],
            s_status[1] / f_status[1])

    print("process filter vs per-file (target 10x):", ratios("per-file `git ostrel clean`", "process filter"))
    print("process filter vs jq (target 50x):", ratios("jq", "process filter"))
    if "nbconvert, 100 notebooks" in results:
        print("process filter vs nbconvert, 100 notebooks:",
              ratios("nbconvert, 100 notebooks", "process filter, 100 notebooks"))


if __name__ == "__main__":
    main()
