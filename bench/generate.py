#!/usr/bin/env python3
"""Writes the four benchmark notebooks into a folder, deterministically.

The files are laid out the way the notebook application saves them: one space of indentation,
sorted keys, non-ASCII characters written raw, a cell id on every cell, nbformat 4.5, a final
line feed. The same seed and the same Python version give the same bytes.

  outputs  ~200 MB  ~1,600 code cells with a base64 PNG of 50-150 KB each, HTML tables,
                    streams, markdown cells between
  cells    ~60 MB   ~270,000 small cells
  numbers  ~60 MB   ~2.5 million numbers of every kind in application/json outputs
  text     ~60 MB   strings heavy in escapes, \\u escapes, surrogate pairs, raw non-ASCII, emoji
  small    ~20 KB   a typical small notebook (the start-up case)

Usage: generate.py [--scale F] OUTPUT_DIR [SHAPE...]

--scale F writes F times as many cells (the same first ones): --scale 0.05 gives files of 3 to
10 MB, for bench/counts.sh.
"""

import base64
import json
import os
import random
import sys

# ---- Writing, as the notebook application does ----------------------------------------------

_plain = json.encoder.encode_basestring  # raw non-ASCII, as with ensure_ascii=False
_ascii = json.encoder.encode_basestring_ascii  # \u escapes and surrogate pairs


class Escaped(str):
    """A string written with \\u escapes for every non-ASCII character (surrogate pairs above
    U+FFFF), as a file written with ensure_ascii holds them."""


def _write(value, out, indent):
    """json.dumps(value, indent=1, sort_keys=True, ensure_ascii=False), appending to out."""
    if isinstance(value, Escaped):
        out.append(_ascii(value))
    elif isinstance(value, str):
        out.append(_plain(value))
    elif isinstance(value, dict):
        if not value:
            out.append("{}")
            return
        inner = "\n" + " " * (indent + 1)
        out.append("{")
        first = True
        for key in sorted(value):
            out.append(inner if first else "," + inner)
            first = False
            out.append(_plain(key))
            out.append(": ")
            _write(value[key], out, indent + 1)
        out.append("\n" + " " * indent + "}")
    elif isinstance(value, list):
        if not value:
            out.append("[]")
            return
        inner = "\n" + " " * (indent + 1)
        out.append("[")
        first = True
        for item in value:
            out.append(inner if first else "," + inner)
            first = False
            _write(item, out, indent + 1)
        out.append("\n" + " " * indent + "]")
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif value is None:
        out.append("null")
    elif isinstance(value, int):
        out.append(int.__repr__(value))
    elif isinstance(value, float):
        out.append(float.__repr__(value))
    else:
        raise TypeError(type(value))


def write_notebook(path, cells, language="python"):
    nb = {
        "cells": cells,
        "metadata": {
            "kernelspec": {"display_name": "Python 3 (ipykernel)", "language": language,
                           "name": "python3"},
            "language_info": {
                "codemirror_mode": {"name": "ipython", "version": 3},
                "file_extension": ".py", "mimetype": "text/x-python", "name": "python",
                "nbconvert_exporter": "python", "pygments_lexer": "ipython3",
                "version": "3.11.7"},
        },
        "nbformat": 4,
        "nbformat_minor": 5,
    }
    out = []
    _write(nb, out, 0)
    out.append("\n")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))


# ---- Cells ----------------------------------------------------------------------------------

class Maker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.count = 0

    def cell_id(self):
        return "%08x" % self.rng.getrandbits(32)

    def lines(self, text):
        """Source or text split into lines the way the application stores multi-line text."""
        parts = text.split("\n")
        out = [p + "\n" for p in parts[:-1]]
        if parts[-1]:
            out.append(parts[-1])
        return out

    def code(self, source, outputs, metadata=None):
        self.count += 1
        return {"cell_type": "code", "execution_count": self.count, "id": self.cell_id(),
                "metadata": metadata or {}, "outputs": outputs, "source": self.lines(source)}

    def markdown(self, source):
        return {"cell_type": "markdown", "id": self.cell_id(), "metadata": {},
                "source": self.lines(source)}

    def raw(self, source):
        return {"cell_type": "raw", "id": self.cell_id(), "metadata": {},
                "source": self.lines(source)}

    def stream(self, text, name="stdout"):
        return {"name": name, "output_type": "stream", "text": self.lines(text)}

    def result(self, data, metadata=None):
        return {"data": data, "execution_count": self.count, "metadata": metadata or {},
                "output_type": "execute_result"}

    def display(self, data, metadata=None):
        return {"data": data, "metadata": metadata or {}, "output_type": "display_data"}


WORDS = ("the of and to in is that for it as with was on be by this are from or at an have "
         "data model value mean error rate sales region year month plot figure train test "
         "loss accuracy column index frame series sample result table count total").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def code_text(rng):
    lines = []
    for _ in range(rng.randint(1, 8)):
        a, b = rng.choice(WORDS), rng.choice(WORDS)
        lines.append(rng.choice([
            f"{a} = df[\"{b}\"].mean()",
            f"for i, {a} in enumerate({b}):",
            f"    print(f\"{{i}}: {{{a}}}\")",
            f"plt.plot({a}, {b}, label=\"{a} vs {b}\")",
            f"{a}_{b} = np.linspace(0, {rng.randint(1, 100)}, {rng.randint(10, 1000)})",
            f"# {sentence(rng, rng.randint(3, 9))}",
            f"df.groupby(\"{a}\").agg({{\"{b}\": \"sum\"}})",
        ]))
    return "\n".join(lines)


def html_table(rng, rows, cols):
    head = "".join(f"      <th>{rng.choice(WORDS)}</th>\n" for _ in range(cols))
    body = []
    for r in range(rows):
        cells = "".join(f"      <td>{rng.uniform(-1000, 1000):.4f}</td>\n" for _ in range(cols))
        body.append(f"    <tr>\n      <th>{r}</th>\n{cells}    </tr>\n")
    return ("<div>\n<style scoped>\n    .dataframe tbody tr th:only-of-type {\n"
            "        vertical-align: middle;\n    }\n</style>\n"
            "<table border=\"1\" class=\"dataframe\">\n  <thead>\n    <tr style=\"text-align: right;\">\n"
            f"      <th></th>\n{head}    </tr>\n  </thead>\n  <tbody>\n{''.join(body)}"
            "  </tbody>\n</table>\n</div>")


def scaled(count, scale):
    """The number of cells of a file made at a fraction of its size (the same first cells)."""
    return max(1, round(count * scale))


def shape_outputs(path, scale, rng_seed=1):
    m = Maker(rng_seed)
    rng = m.rng
    cells = [m.markdown("# Experiment report\n\nGenerated figures and tables.")]
    for i in range(scaled(1600, scale)):
        if i % 4 == 0:
            cells.append(m.markdown(f"## Section {i // 4}\n\n{sentence(rng, 40)}\n\n"
                                    f"- {sentence(rng, 8)}\n- {sentence(rng, 8)}"))
        png = base64.b64encode(b"\x89PNG\r\n\x1a\n" +
                               rng.randbytes(rng.randint(37_000, 112_000))).decode() + "\n"
        outputs = []
        if rng.random() < 0.5:
            outputs.append(m.stream("".join(f"epoch {e}: loss {rng.random():.6f}\n"
                                            for e in range(rng.randint(1, 100)))))
        outputs.append(m.display({"image/png": png, "text/plain": ["<Figure size 640x480 with 1 Axes>"]}))
        if rng.random() < 0.25:
            small = base64.b64encode(rng.randbytes(rng.randint(7_000, 30_000))).decode() + "\n"
            outputs.append(m.display({"image/png": small, "text/plain": ["<Figure size 320x240 with 1 Axes>"]}))
        if rng.random() < 0.8:
            table = html_table(rng, rng.randint(20, 90), rng.randint(5, 10))
            outputs.append(m.result({"text/html": m.lines(table),
                                     "text/plain": m.lines(f"   {sentence(rng, 6)}\n0  1.0  2.0")}))
        cells.append(m.code(code_text(rng), outputs))
    write_notebook(path, cells)


def shape_cells(path, scale, rng_seed=2):
    m = Maker(rng_seed)
    rng = m.rng
    cells = []
    for i in range(scaled(270_000, scale)):
        kind = rng.random()
        if kind < 0.55:
            outputs = []
            if rng.random() < 0.7:
                outputs.append(m.stream(f"{rng.randint(0, 10**6)}\n"))
            meta = rng.choice([{}, {}, {"tags": ["parameters"]}, {"collapsed": False}])
            cells.append(m.code(rng.choice(["x", "df.head()", "y = x + 1\nprint(y)", "print(y)",
                                            f"f({i}, {i + 1})\nplt.show()"]), outputs, meta))
        elif kind < 0.95:
            cells.append(m.markdown(sentence(rng, rng.randint(4, 24))))
        else:
            cells.append(m.raw(f"raw {i}"))
    write_notebook(path, cells)


def a_number(rng):
    k = rng.randrange(12)
    if k == 0:
        return rng.randint(0, 99)
    if k == 1:
        return rng.randint(-99999, 99999)
    if k == 2:
        return rng.randint(0, 2**64 - 1)                     # huge unsigned
    if k == 3:
        return rng.randint(-2**63, -1)                       # huge negative
    if k == 4:
        return rng.randint(2**64, 10**30) * rng.choice([1, -1])  # past 64 bits
    if k == 5:
        return rng.choice([5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -0.0, 0.0,
                           1e-7, 1e16, 1e22, 1e23, 0.1, 9007199254740993.0])
    if k == 6:
        return round(rng.uniform(-100, 100), rng.randint(0, 6))  # short decimals
    if k == 7:
        return rng.uniform(0, 1)                             # 17 significant digits
    if k == 8:
        return rng.uniform(-1, 1) * 10.0 ** rng.randint(-308, 308)  # any exponent
    if k == 9:
        return float(rng.randint(0, 10**6))                  # integral doubles
    if k == 10:
        return rng.random() * 5e-324 * rng.randint(1, 2**52)  # subnormals
    return rng.randint(0, 10**9)


def shape_numbers(path, scale, rng_seed=3):
    m = Maker(rng_seed)
    rng = m.rng
    cells = []
    per_cell = 500
    for i in range(scaled(5000, scale)):
        values = [a_number(rng) for _ in range(per_cell)]
        data = {"application/json": {"name": f"series {i}", "values": values[:400],
                                     "stats": {"min": values[400], "max": values[401],
                                               "rows": [values[j:j + 10] for j in range(402, 492, 10)]}},
                "text/plain": ["<IPython.core.display.JSON object>"]}
        meta = {"application/json": {"expanded": False, "root": "root"}}
        cells.append(m.code(f"JSON(series[{i}])", [m.result(data, meta)],
                            {"scrolled": rng.random() < 0.5, "tags": [str(v) for v in values[492:]][:2]}))
    write_notebook(path, cells)


EMOJI = "😀😂🙂🚀🎉🔥✨🐍📈📉🧪🧬🌍🌟💡⚠️✅❌➡️🇫🇷"
LETTERS = "éèàçüößñøåæœЖжДдИиΩωλπ中文字符日本語한국어עבריתالعربيةहिन्दी"
SPECIAL = "\"\\\t\n\r\b\f/\x1b\x00\x07"


def messy_text(rng, n):
    out = []
    for _ in range(n):
        k = rng.random()
        if k < 0.45:
            out.append(rng.choice(WORDS))
        elif k < 0.6:
            out.append(rng.choice(SPECIAL))
        elif k < 0.75:
            out.append("".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 6))))
        elif k < 0.85:
            out.append(rng.choice(EMOJI))
        else:
            out.append(f"\x1b[0;3{rng.randint(0, 7)}m{rng.choice(WORDS)}\x1b[0m")
        out.append(" ")
    return "".join(out)


def shape_text(path, scale, rng_seed=4):
    m = Maker(rng_seed)
    rng = m.rng
    cells = []
    for i in range(scaled(36_000, scale)):
        lines = m.lines(messy_text(rng, rng.randint(20, 120)))
        if rng.random() < 0.4:  # a third written with \u escapes and surrogate pairs
            lines = [Escaped(s) for s in lines]
        if i % 3 == 0:
            cells.append({"cell_type": "markdown", "id": m.cell_id(), "metadata": {},
                          "source": lines})
        else:
            text = m.lines(messy_text(rng, rng.randint(40, 200)))
            if rng.random() < 0.4:
                text = [Escaped(s) for s in text]
            out = {"name": "stderr" if i % 7 == 0 else "stdout", "output_type": "stream",
                   "text": text}
            c = m.code("", [out])
            c["source"] = lines
            cells.append(c)
    write_notebook(path, cells)


def shape_small(path, scale, rng_seed=5):
    m = Maker(rng_seed)
    rng = m.rng
    cells = []
    for i in range(scaled(45, scale)):
        if i % 3 == 0:
            cells.append(m.markdown(f"## Step {i}\n\n{sentence(rng, 25)}"))
        else:
            outputs = [m.stream(f"{sentence(rng, 6)}\n")]
            if i % 4 == 0:
                outputs.append(m.result({"text/plain": [f"{rng.random()}"]}))
            cells.append(m.code(code_text(rng), outputs))
    write_notebook(path, cells)


SHAPES = {"outputs": shape_outputs, "cells": shape_cells, "numbers": shape_numbers,
          "text": shape_text, "small": shape_small}


def main():
    args = sys.argv[1:]
    scale = 1.0
    if len(args) >= 2 and args[0] == "--scale":
        scale = float(args[1])
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    for name in args[1:] or SHAPES:
        path = os.path.join(folder, f"{name}.ipynb")
        SHAPES[name](path, scale)
        print(f"{path}: {os.path.getsize(path) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
