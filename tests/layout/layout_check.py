#!/usr/bin/env python3
"""Checks that every file under src/ includes only from its own folder or
from folders below it, so that a folder's place in the order tells what it
may touch. The fronts (ui, cli) stand side by side on top; only the
program's entry (cli/main.cpp) may reach both."""
import os
import re
import sys

# Lowest first. A folder may include from itself and every folder before it
# in this list, except that the two fronts never include each other.
ORDER = ["base", "crypto", "env", "mime", "db", "items", "mail", "sample", "sync", "stats", "commands", "ui", "cli"]
FRONTS = {"ui", "cli"}
ENTRY = os.path.join("cli", "main.cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allowed(folder):
    rank = ORDER.index(folder)
    below = set(ORDER[:rank + 1])
    if folder in FRONTS:
        below -= FRONTS - {folder}
    return below


def main():
    root = os.environ.get("QELM_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
    src = os.path.join(root, "src")
    problems = []
    for folder_path, _, files in os.walk(src):
        rel_dir = os.path.relpath(folder_path, src)
        top = rel_dir.split(os.sep)[0]
        if top == ".":
            continue
        if top not in ORDER:
            problems.append(f"src/{rel_dir}: a folder that is not in the layer order")
            continue
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.join(rel_dir, name)
            ok = allowed(top)
            if rel == ENTRY:
                ok = ok | FRONTS
            with open(os.path.join(folder_path, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    first = target.split("/")[0]
                    if "/" not in target:
                        continue  # a file of the same folder
                    if first not in ORDER:
                        continue  # generated or third-party headers
                    if first not in ok:
                        problems.append(f"src/{rel}:{number}: includes {target} from a higher or side folder")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
