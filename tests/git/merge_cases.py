"""The table of three-way notebook merges, run with the real git: for each case the base is
committed, ours on one branch and theirs on another, and `git merge` runs the merge driver. Each
case states the cells it must give (their sources, markers included), whether the merge stops on a
conflict, and, where it matters, more. Every result must validate against the schema of its own
format version as it is (no repair: every cell of 4.5 and later with an id of its own, none before).
The driver run directly on the same three files holds two properties: swapping ours and theirs
gives the same outcome with the same cells, and a clean result merged again with either side is
left as it is. Then a conflict committed by mistake must be caught by `check` in every mode, by
the hook's command and, as a warning, by the clean filter.

Usage: merge_cases.py WORK_FOLDER GIT_OSTREL"""
import copy
import json
import os
import subprocess
import sys

from nbformat.validator import get_validator

work, program = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


# ---- notebooks written short

def code(source, id=None, metadata=None):
    cell = {"cell_type": "code", "execution_count": None, "metadata": metadata or {},
            "outputs": [], "source": source}
    if id is not None:
        cell["id"] = id
    return cell


def md(source, id=None, metadata=None, attachments=None):
    cell = {"cell_type": "markdown", "metadata": metadata or {}, "source": source}
    if attachments is not None:
        cell["attachments"] = attachments
    if id is not None:
        cell["id"] = id
    return cell


def lines(text):
    return text.splitlines(True)


def nb(*cells, metadata=None):
    """Format 4.5 when every cell has an id, else 4.4."""
    minor = 5 if cells and all("id" in c for c in cells) else 4
    meta = {"kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"}}
    meta.update(metadata or {})
    return {"cells": list(cells), "metadata": meta, "nbformat": 4, "nbformat_minor": minor}


def v3(*cells):
    return {"metadata": {"name": ""}, "nbformat": 3, "nbformat_minor": 0,
            "worksheets": [{"cells": list(cells), "metadata": {}}]}


def v3code(text):
    return {"cell_type": "code", "collapsed": False, "input": lines(text), "language": "python",
            "metadata": {}, "outputs": [], "prompt_number": None}


def v3md(text):
    return {"cell_type": "markdown", "metadata": {}, "source": lines(text)}


def cells_of(notebook):
    if notebook.get("nbformat", 4) >= 4:
        return notebook["cells"]
    return [c for sheet in notebook["worksheets"] for c in sheet["cells"]]


def text_of(cell):
    source = cell.get("source", cell.get("input", ""))
    return source if isinstance(source, str) else "".join(source)


# ---- the table: name, base, ours, theirs, the cells' sources, clean (True) or conflicted, and
# an optional check of the result

PNG_A = {"image/png": "iVBORw0KGgoAAAANSUhEUgAAAAE=\n"}
PNG_B = {"image/png": "iVBORw0KGgoAAAANSUhEUgAAAAI=\n"}

CASES = [
    ("ids given on both sides to an old notebook, nothing else changed",
     nb(code("x = 1")), nb(code("x = 1", "8a1b2c3d")), nb(code("x = 1", "77e6f5a4")),
     ["x = 1"], True, lambda r: r["cells"][0]["id"] == "8a1b2c3d"),
    ("independent upgrades, edits of different cells",
     nb(code("a"), code("b")), nb(code("a1", "o1"), code("b", "o2")),
     nb(code("a", "t1"), code("b1", "t2")),
     ["a1", "b1"], True, None),
    ("ids made again on one side, an edit on the other",
     nb(code("a", "p"), code("b", "q")), nb(code("a", "r"), code("b", "s")),
     nb(code("a", "p"), code("b1", "q")),
     ["a", "b1"], True, lambda r: [c["id"] for c in r["cells"]] == ["r", "s"]),
    ("an upgrade against an insert: the inserted cell gets an id",
     nb(code("a"), code("b")), nb(code("a", "i1"), code("b", "i2")),
     nb(code("a"), code("new"), code("b")),
     ["a", "new", "b"], True, lambda r: r["nbformat_minor"] == 5),
    ("sources as one string: an insert, and an edit beside a conflicting cell",
     nb(code("a1\na2\na3"), code("b1\nb2\nb3")),
     nb(code("a1o\na2\na3"), code("b1\nb2o\nb3")),
     nb(md("new"), code("a1\na2\na3t"), code("b1\nb2t\nb3")),
     ["new", "a1o\na2\na3t", "b1\n<<<<<<< ours\nb2o\n=======\nb2t\n>>>>>>> theirs\nb3"], False,
     lambda r: all(isinstance(c["source"], list) for c in r["cells"])),
    ("format 3: edits of different cells",
     v3(v3code("x = 1\ny = 2"), v3md("# T")), v3(v3code("x = 10\ny = 2"), v3md("# T")),
     v3(v3code("x = 1\ny = 2"), v3md("# Title")),
     ["x = 10\ny = 2", "# Title"], True, None),
    ("format 3: two edits of one line, a conflict inside the cell",
     v3(v3code("x = 1\ny = 2"), v3md("# T")), v3(v3code("x = 1\ny = 3"), v3md("# T")),
     v3(v3code("x = 1\ny = 4"), v3md("# T")),
     ["x = 1\n<<<<<<< ours\ny = 3\n=======\ny = 4\n>>>>>>> theirs\n", "# T"], False, None),
    ("inserts on both sides next to an edited cell, with ids",
     nb(code("a", "a"), code("b", "b")), nb(code("a1", "a"), code("o", "o"), code("b", "b")),
     nb(code("a", "a"), code("t", "t"), code("b1", "b")),
     ["a1", "o", "t", "b1"], True, None),
    ("inserts on both sides next to an edited cell, without ids",
     nb(code("a\nx"), code("b\ny")), nb(code("a1\nx"), code("o"), code("b\ny")),
     nb(code("a\nx"), code("t"), code("b\ny1")),
     ["a1\nx", "o", "t", "b\ny1"], True, None),
    ("delete against edit, with ids",
     nb(code("a", "a"), code("b", "b"), code("c", "c")), nb(code("a", "a"), code("c", "c")),
     nb(code("a", "a"), code("b1", "b"), code("c", "c")),
     ["a", "<<<<<<< deleted in ours, changed in theirs\nb1", "c"], False, None),
    ("delete against edit, without ids",
     nb(code("a"), code("b\nb"), code("c")), nb(code("a"), code("c")),
     nb(code("a"), code("b\nb1"), code("c")),
     ["a", "<<<<<<< deleted in ours, changed in theirs\nb\nb1", "c"], False, None),
    ("metadata: different keys at several depths merge",
     nb(code("a", "a", {"jupyter": {"outputs_hidden": False}}), metadata={"x": {"y": {"z": 1}}}),
     nb(code("a", "a", {"jupyter": {"outputs_hidden": True}}),
        metadata={"x": {"y": {"z": 1, "o": 2}}}),
     nb(code("a", "a", {"jupyter": {"outputs_hidden": False, "source_hidden": True}}),
        metadata={"x": {"y": {"z": 1}, "t": 3}}),
     ["a"], True, lambda r: r["metadata"]["x"] == {"y": {"z": 1, "o": 2}, "t": 3} and
     r["cells"][0]["metadata"]["jupyter"] == {"outputs_hidden": True, "source_hidden": True}),
    ("metadata: one value changed two ways, at several depths, recorded where it is",
     nb(code("a", "a", {"jupyter": {"source_hidden": False}}),
        metadata={"kernelspec": {"display_name": "P", "language": "python", "name": "p"}}),
     nb(code("a", "a", {"jupyter": {"source_hidden": True}}),
        metadata={"kernelspec": {"display_name": "P", "language": "python", "name": "p2"}}),
     nb(code("a", "a", {"jupyter": {"source_hidden": "no"}}),
        metadata={"kernelspec": {"display_name": "P", "language": "python", "name": "p3"}}),
     ["a"], False,
     lambda r: r["metadata"]["ostrel_conflicts"] == {
         "metadata/kernelspec/name": {"ours": "p2", "theirs": "p3"}} and
     r["cells"][0]["metadata"]["ostrel_conflicts"] == {
         "metadata/jupyter/source_hidden": {"ours": True, "theirs": "no"}}),
    ("attachments added on both sides",
     nb(md("# P\n\ntext\n\n![a](attachment:a.png)", "m", attachments={"a.png": PNG_A})),
     nb(md("# P\n\ntext\n\n![a](attachment:a.png)\n![o](attachment:o.png)", "m",
           attachments={"a.png": PNG_A, "o.png": PNG_B})),
     nb(md("# P\n![t](attachment:t.png)\n\ntext\n\n![a](attachment:a.png)", "m",
           attachments={"a.png": PNG_A, "t.png": PNG_B})),
     ["# P\n![t](attachment:t.png)\n\ntext\n\n![a](attachment:a.png)\n![o](attachment:o.png)"],
     True, lambda r: sorted(r["cells"][0]["attachments"]) == ["a.png", "o.png", "t.png"]),
    ("one attachment changed two ways",
     nb(md("![a](attachment:a.png)", "m", attachments={"a.png": PNG_A})),
     nb(md("![a](attachment:a.png)", "m", attachments={"a.png": PNG_B})),
     nb(md("![a](attachment:a.png)", "m", attachments={"a.png": {"image/png": "R0lG"}})),
     ["![a](attachment:a.png)"], False,
     lambda r: r["cells"][0]["metadata"]["ostrel_conflicts"] == {
         "attachments/a.png/image/png": {"ours": PNG_B["image/png"], "theirs": "R0lG"}}),
]


# ---- running them

def run(*args, check=False, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, check=check, **kw)


def git(*args, check=True):
    return run("git", *args, check=check)


def save(notebook, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(notebook, indent=1, sort_keys=True, ensure_ascii=False) + "\n")


def invalid(notebook):
    """Why the notebook does not validate as it is against its own version's schema, or None."""
    major, minor = notebook.get("nbformat"), notebook.get("nbformat_minor", 0)
    validator = get_validator(version=major, version_minor=minor)
    for error in validator.iter_errors(notebook):
        return "%s at %s" % (error.message, "/".join(map(str, error.path)))
    ids = [c["id"] for c in cells_of(notebook) if "id" in c]
    if len(ids) != len(set(ids)):
        return "ids repeat: %s" % ids
    return None


def driver(base, ours, theirs):
    """git-ostrel merge on copies of the three notebooks: its status and the merged notebook."""
    paths = []
    for name, notebook in (("b", base), ("o", ours), ("t", theirs)):
        paths.append(os.path.join(work, "direct." + name))
        save(notebook, paths[-1])
    done = run(program, "merge", paths[0], paths[1], paths[2], "7", "a.ipynb")
    with open(paths[1], encoding="utf-8") as f:
        try:
            return done.returncode, json.load(f)
        except ValueError:
            return -1, {"cells": []}


def without_ids(notebook):
    cells = []
    for cell in cells_of(notebook):
        cell = copy.deepcopy(cell)
        cell.pop("id", None)
        cells.append(json.dumps(cell, sort_keys=True))
    return sorted(cells)


def properties(name, base, ours, theirs):
    status, merged = driver(base, ours, theirs)
    swapped_status, swapped = driver(base, theirs, ours)
    if status != swapped_status:
        fail("%s: swapped sides end with %d, not %d" % (name, swapped_status, status))
    elif len(cells_of(merged)) != len(cells_of(swapped)):
        fail("%s: swapped sides give another number of cells" % name)
    elif status == 0 and without_ids(merged) != without_ids(swapped):
        fail("%s: swapped sides give other cells" % name)
    bound = len(cells_of(ours)) + len(cells_of(theirs)) - len(cells_of(base))
    if status == 0 and len(cells_of(merged)) > max(bound, 0):
        fail("%s: %d cells, more than %d" % (name, len(cells_of(merged)), bound))
    if status != 0:
        return
    for side in (ours, theirs):
        again_status, again = driver(base, merged, side)
        if again_status != 0 or again != merged:
            fail("%s: the result merged again with a side changes" % name)


def merge_case(n, name, base, ours, theirs, want, clean, check):
    git("checkout", "-q", "--orphan", "base%d" % n)
    git("rm", "-rfq", "--ignore-unmatch", ".")
    save(base, "a.ipynb")
    git("add", "a.ipynb")
    git("commit", "-qm", "base")
    git("checkout", "-qb", "theirs%d" % n)
    save(theirs, "a.ipynb")
    git("commit", "-qam", "theirs")
    git("checkout", "-qb", "ours%d" % n, "base%d" % n)
    save(ours, "a.ipynb")
    git("commit", "-qam", "ours")
    merged = git("merge", "-q", "--no-edit", "theirs%d" % n, check=False)
    if (merged.returncode == 0) != clean:
        fail("%s: git merge ended with %d: %s" % (name, merged.returncode, merged.stdout))
    try:
        with open("a.ipynb", encoding="utf-8") as f:
            result = json.load(f)
    except ValueError as e:
        fail("%s: the result is not JSON: %s" % (name, e))
        git("merge", "--abort", check=False)
        return
    why = invalid(result)
    if why:
        fail("%s: the result is not valid: %s" % (name, why))
    got = [text_of(c) for c in cells_of(result)]
    if got != want:
        fail("%s: the cells are %r, not %r" % (name, got, want))
    elif check and not check(result):
        fail("%s: the result is not as it should be: %s" % (name, json.dumps(result)))
    properties(name, base, ours, theirs)
    if merged.returncode != 0:
        git("merge", "--abort")


def leftover_conflict():
    """A conflicted merge committed by mistake: every check stops it; the filter only warns."""
    name, base, ours, theirs = CASES[4][:4]
    merge_case(99, name, base, ours, theirs, CASES[4][4], False, None)
    git("merge", "-q", "--no-edit", "theirs99", check=False)
    added = git("add", "a.ipynb", check=False)
    if added.returncode != 0 or "a.ipynb: cell 3: conflict markers" not in added.stderr:
        fail("git add does not warn of the leftover conflict: %r" % added.stderr)
    for args in (["--cached"], [], ["a.ipynb"]):
        checked = git("ostrel", "check", *args, check=False)
        if checked.returncode != 1 or "a.ipynb: cell 3: conflict markers" not in checked.stdout:
            fail("check %s passes a leftover conflict: %r" % (args, checked.stdout))
    git("commit", "-qm", "merged, by mistake with a conflict")
    checked = git("ostrel", "check", "--rev", "HEAD", check=False)
    if checked.returncode != 1 or "cell 3" not in checked.stdout:
        fail("check --rev HEAD passes a leftover conflict: %r" % checked.stdout)
    stripped = run(program, "strip", "a.ipynb")
    if stripped.returncode != 1:
        fail("strip passes a leftover conflict")
    # A conflict in the metadata, left by the merge as a record.
    name, base, ours, theirs, want = CASES[12][:5]
    merge_case(98, name, base, ours, theirs, want, False, None)
    git("merge", "-q", "--no-edit", "theirs98", check=False)
    git("add", "a.ipynb")
    checked = git("ostrel", "check", "--cached", check=False)
    for line in ("a.ipynb: cell 1 (id a): a merge conflict left unresolved in its metadata",
                 "a.ipynb: a merge conflict left unresolved in the notebook's metadata"):
        if checked.returncode != 1 or line not in checked.stdout:
            fail("check --cached does not say: %s (%r)" % (line, checked.stdout))


def main():
    os.chdir(work)
    git("init", "-q", "cases")
    os.chdir("cases")
    git("commit", "-q", "--allow-empty", "-m", "root")
    git("ostrel", "install")
    for n, (name, base, ours, theirs, want, clean, check) in enumerate(CASES):
        merge_case(n, name, base, ours, theirs, want, clean, check)
    leftover_conflict()
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("%d cases, all passed" % len(CASES))


main()
