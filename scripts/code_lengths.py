#!/usr/bin/env python3
"""Prints the longest functions and hand-written source files under src/ (or the given folders).

A function counts from the first line of its signature to its closing brace; lambdas and nested
blocks count towards the function that holds them. Generated files (*.inc) are left out.

Usage: scripts/code_lengths.py [--top N] [--max-function 80] [--max-file 600] [DIR...]
Exits with 1 when a function or a file is over its limit.
"""

import argparse
import pathlib
import re
import sys

CONTROL = re.compile(r"^(if|for|while|switch|catch|else|do|try)\b")
CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b")


def strip(text):
    """The text with comments, preprocessor lines, string and character literals blanked (line
    breaks kept)."""
    text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                  text)
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            delim = text[i + 2:text.find("(", i)]
            j = text.find(")" + delim + '"', i) + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    """(length, first line, name) of each function of a file."""
    text = strip(path.read_text(encoding="utf-8"))
    found = []
    stack = []  # for each open brace: "function", "container" or "other"
    header_start = 0
    depth_in_function = 0
    line = 1
    start_line = {}
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        if c == "{":
            header = text[header_start:i].strip()
            in_function = "function" in stack
            kind = "other"
            if not in_function:
                if CONTAINER.search(header) and "(" not in header.split("{")[-1]:
                    kind = "container"
                elif ")" in header and not CONTROL.match(header):
                    kind = "function"
            if kind == "function":
                offset = len(text[header_start:i]) - len(text[header_start:i].lstrip())
                first = text.count("\n", 0, header_start + offset) + 1
                name = re.findall(r"([\w:~<>]+)\s*\(", header)
                start_line[len(stack)] = (first, name[0] if name else header[:40])
            stack.append(kind)
            header_start = i + 1
        elif c == "}":
            if stack:
                kind = stack.pop()
                if kind == "function":
                    first, name = start_line[len(stack)]
                    found.append((line - first + 1, first, name))
            header_start = i + 1
        elif c == ";":
            header_start = i + 1
        elif c == ":" and text[i - 1] != ":" and text[i + 1:i + 2] != ":" and not stack[-1:] == ["function"]:
            # access specifiers and initializer lists: "public:" ends a header
            if re.search(r"\b(public|private|protected)\s*$", text[header_start:i]):
                header_start = i + 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", type=int, default=5)
    parser.add_argument("--max-function", type=int, default=80)
    parser.add_argument("--max-file", type=int, default=600)
    parser.add_argument("dirs", nargs="*", default=["src"])
    args = parser.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    files = sorted(p for d in args.dirs for p in (root / d).rglob("*")
                   if p.suffix in (".cpp", ".hpp", ".h"))
    lengths = sorted(((len(p.read_text(encoding="utf-8").splitlines()), p) for p in files),
                     reverse=True)
    funcs = sorted(((n, p, first, name) for p in files for n, first, name in functions(p)),
                   reverse=True)
    print("longest files:")
    for n, p in lengths[:args.top]:
        print(f"  {n:5d}  {p.relative_to(root)}")
    print("longest functions:")
    for n, p, first, name in funcs[:args.top]:
        print(f"  {n:5d}  {p.relative_to(root)}:{first}  {name}")
    over = [f for f in funcs if f[0] > args.max_function] + [f for f in lengths if f[0] > args.max_file]
    if over:
        print(f"over the limits ({args.max_function} lines a function, {args.max_file} a file): {len(over)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
