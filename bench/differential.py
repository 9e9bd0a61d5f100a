#!/usr/bin/env python3
"""Runs two ostrel binaries on the same inputs and reports any difference in standard output,
standard error or exit status: the check that a speed change kept every byte, message and
position.

Inputs: every file of the JSON conformance suite placed at several spots of a notebook (the
notebook's metadata, a code cell's outputs before and after its cell_type, a markdown cell's
outputs), the bench notebooks cut short at many points, and deterministic byte mutations of the
small bench notebook. Each input runs with no option, -o, -c -o, and -o -f.

Usage: differential.py OLD_BIN NEW_BIN [CONFORMANCE_DIR] [BENCH_DATA_DIR]
"""

import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

OPTIONS = [[], ["-o"], ["-c", "-o"], ["-o", "-f", "print"]]


def variants(doc: bytes):
    yield b'{"cells":[],"metadata":' + doc + b',"nbformat":4,"nbformat_minor":5}'
    yield (b'{"cells":[{"cell_type":"code","source":["print(1)"],"outputs":[' + doc +
           b']}],"metadata":{},"nbformat":4,"nbformat_minor":5}')
    yield (b'{"cells":[{"cell_type":"code","source":[],"outputs":' + doc +
           b'}],"metadata":{},"nbformat":4,"nbformat_minor":5}')
    yield (b'{"cells":[{"outputs":[' + doc + b'],"cell_type":"code","source":[]}],'
           b'"metadata":{},"nbformat":4,"nbformat_minor":5}')
    yield (b'{"cells":[{"cell_type":"markdown","source":[],"outputs":[' + doc +
           b']}],"metadata":{},"nbformat":4,"nbformat_minor":5}')
    yield (b'{"cells":[["code",null,["x"],1,[' + doc + b',2]]],"metadata":{},'
           b'"nbformat":4,"nbformat_minor":5}')


def run(binary, args, path):
    p = subprocess.run([binary, *args, path], capture_output=True)
    return p.returncode, p.stdout, p.stderr.replace(binary.encode(), b"BIN")


def main():
    old, new = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    conformance = sys.argv[3] if len(sys.argv) > 3 else os.path.join(
        here, "..", "tests", "data", "json-test-suite")
    data = sys.argv[4] if len(sys.argv) > 4 else os.path.join(here, "data")

    inputs = []
    for name in sorted(os.listdir(conformance)):
        if name.endswith(".json"):
            with open(os.path.join(conformance, name), "rb") as f:
                doc = f.read()
            inputs.extend((f"{name}#{i}", v) for i, v in enumerate(variants(doc)))
    rng = random.Random(11)
    small_path = os.path.join(data, "small.ipynb")
    if os.path.exists(small_path):
        with open(small_path, "rb") as f:
            small = f.read()
        for i in range(300):
            b = bytearray(small)
            for _ in range(rng.randint(1, 3)):
                b[rng.randrange(len(b))] = rng.choice(b'"\\{}[],:0-1eE.nu\n \x00\xff\xc3tfx')
            inputs.append((f"small-mutation-{i}", bytes(b)))
        for i in range(100):
            inputs.append((f"small-cut-{i}", small[:rng.randrange(len(small))]))
    for shape in ("text", "numbers"):
        path = os.path.join(data, f"{shape}.ipynb")
        if os.path.exists(path):
            with open(path, "rb") as f:
                head = f.read(3_000_000)
            for i in range(15):
                inputs.append((f"{shape}-cut-{i}", head[:rng.randrange(len(head))]))

    def compare(item):
        index, (name, content) = item
        path = os.path.join(tmp, f"in{index}.ipynb")
        with open(path, "wb") as f:
            f.write(content)
        found = []
        for args in OPTIONS:
            a, b = run(old, args, path), run(new, args, path)
            if a != b:
                found.append(f"DIFFERENT: {name} {' '.join(args)}\n  old: {a[0]} {a[2][:200]!r}"
                             f" {a[1][:100]!r}\n  new: {b[0]} {b[2][:200]!r} {b[1][:100]!r}")
        os.unlink(path)
        return found

    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            found = [f for fs in pool.map(compare, enumerate(inputs)) for f in fs]
    for f in found[:10]:
        print(f)
    differences = len(found)
    runs = len(inputs) * len(OPTIONS)
    print(f"{runs} runs, {differences} different")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
