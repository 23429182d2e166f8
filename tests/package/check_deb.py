"""The Debian package holds exactly the files of an install below /usr,
and depends on the runtime packages of the libraries the program links
(computed when it was built), on the database engine it loads at run
time, and on no development package.

usage: check_deb.py PACKAGE SOURCE_DIR"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from report import finish  # noqa: E402
from installedfiles import expected_files  # noqa: E402

# Packages of libraries the program links, which the computed list must name.
LINKED = ["libc6", "libstdc++6", "libfbclient2", "libqt6widgets6", "libqt6core6", "libgmime-3.0-0",
          "libcrypto++8", "libicu72", "libgumbo1", "libcurl4", "zlib1g"]
# Loaded at run time, so named by hand.
LOADED = ["firebird3.0-server-core"]


def main():
    package, source_dir = sys.argv[1:3]
    problems = []
    listing = subprocess.run(["dpkg-deb", "-c", package], capture_output=True, text=True, check=True).stdout
    files = set()
    for line in listing.splitlines():
        if line.startswith("-"):
            path = line.split()[-1]
            files.add(path[len("./usr/"):] if path.startswith("./usr/") else path)
    wanted = expected_files(source_dir)
    for name in sorted(wanted - files):
        problems.append(f"not in the package: usr/{name}")
    for name in sorted(files - wanted):
        problems.append(f"in the package but not in tests/package/installed_files.txt: {name}")

    depends = subprocess.run(["dpkg-deb", "-f", package, "Depends"], capture_output=True, text=True,
                             check=True).stdout.strip()
    names = {re.split(r"[\s(]", d.strip())[0] for d in depends.split(",") if d.strip()}
    for name in LINKED + LOADED:
        if name not in names:
            problems.append(f"Depends lacks {name}: {depends}")
    for name in names:
        if name.endswith("-dev"):
            problems.append(f"Depends names a development package: {name}")
    if re.search(r"\(>= [^)]+\)", depends) is None:
        problems.append(f"Depends has no versions, so it was not computed from the libraries: {depends}")

    return finish(problems, "The package is not as it should be", f"package: {os.path.basename(package)}: {len(files)} files, depends on {len(names)} packages; Depends: {depends}")


if __name__ == "__main__":
    sys.exit(main())
