"""`cmake --install` puts the program and its files in their places below
the prefix, and the installed program runs from any folder, finding its
language files below its prefix.

usage: check_install.py BUILD_DIR SOURCE_DIR"""

import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from report import finish  # noqa: E402
from installedfiles import expected_files, files_below  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build_dir, source_dir = sys.argv[1:3]
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix with blank")
        done = subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], capture_output=True, text=True)
        if done.returncode != 0:
            print("cmake --install failed:\n" + done.stdout + done.stderr)
            return 1
        installed, wanted = files_below(prefix), expected_files(source_dir)
        for name in sorted(wanted - installed):
            problems.append(f"not installed: {name}")
        for name in sorted(installed - wanted):
            problems.append(f"installed but not in tests/package/installed_files.txt: {name}")

        program = os.path.join(prefix, "bin", "qelmarch")
        if os.path.exists(program) and not os.access(program, os.X_OK):
            problems.append("bin/qelmarch is not executable")
        icon = os.path.join(prefix, "share/icons/hicolor/48x48/apps/qelmarch.png")
        if os.path.exists(icon) and png_size(icon) != (48, 48):
            problems.append(f"the 48 px icon is {png_size(icon)}")
        desktop = os.path.join(prefix, "share/applications/qelmarch.desktop")
        if os.path.exists(desktop):
            valid = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
            if valid.returncode != 0 or valid.stdout.strip():
                problems.append("desktop-file-validate: " + valid.stdout + valid.stderr)
        manpage = os.path.join(prefix, "share/man/man1/qelmarch.1.gz")
        if os.path.exists(manpage):
            shown = subprocess.run(["man", "-l", manpage], capture_output=True, text=True,
                                   env={**os.environ, "MANPAGER": "cat", "PAGER": "cat", "MANWIDTH": "80"})
            if shown.returncode != 0 or "qelmarch archive" not in shown.stdout:
                problems.append("man -l cannot show the installed man page: " + shown.stderr)

        # The installed program, run from an unrelated folder, finds its
        # language files below its prefix (a command without them fails with
        # "Language file not found").
        if os.path.exists(program):
            elsewhere = os.path.join(scratch, "elsewhere")
            os.mkdir(elsewhere)
            env = {k: v for k, v in os.environ.items() if k not in ("QELM_LANGUAGE_DIR", "QELM_HELP_DIR")}
            env["QELM_CONFIG_DIR"] = os.path.join(scratch, "config")

            def run(*args):
                return subprocess.run([program, *args], capture_output=True, text=True, cwd=elsewhere, env=env,
                                      stdin=subprocess.DEVNULL, timeout=300)

            version = run("--version")
            if version.returncode != 0 or not version.stdout.strip():
                problems.append(f"--version: exit {version.returncode} {version.stderr}")
            created = run("create", "new.qelm", "--json")
            if created.returncode != 0:
                problems.append(f"create: exit {created.returncode} {created.stderr}")
            info = run("info", "new.qelm", "--json")
            if info.returncode != 0:
                problems.append(f"info: exit {info.returncode} {info.stderr}")
            else:
                json.loads(info.stdout)

    return finish(problems, "The installed tree is not as it should be", f"install: {len(wanted)} files in place; the installed program runs from any folder")


if __name__ == "__main__":
    sys.exit(main())
