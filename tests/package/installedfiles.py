"""The list of files an install puts below its prefix
(installed_files.txt), with the folders it copies spelled out."""

import glob
import os


def expected_files(source_dir):
    listing = os.path.join(os.path.dirname(__file__), "installed_files.txt")
    files = set()
    with open(listing, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            if len(parts) == 1:
                files.add(parts[0])
                continue
            target, pattern = parts
            for path in glob.glob(os.path.join(source_dir, pattern)):
                if os.path.isfile(path):
                    files.add(target + os.path.basename(path))
    return files


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found
