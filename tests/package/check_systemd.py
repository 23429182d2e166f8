"""The user service runs the command its unit names, with the values of
archive.conf put in the way systemd puts them: a database path with blanks
stays one argument, the extra options are split into words. The run here
adds --dry-run to those options, so it reads both databases and changes
nothing; its JSON report (what the journal keeps) says what a real run
would do. The timer runs the service monthly and catches up a missed month.

usage: check_systemd.py PROGRAM SOURCE_DIR"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from report import finish  # noqa: E402


def unit_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def setting(lines, key):
    values = [line.split("=", 1)[1] for line in lines if line.startswith(key + "=")]
    return values[0] if values else None


def read_environment_file(path):
    """KEY=VALUE lines as systemd's EnvironmentFile= reads them (comments
    and blank lines skipped, one pair of surrounding quotes removed)."""
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;" or "=" not in line:
                continue
            key, value = line.split("=", 1)
            value = value.strip()
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                value = value[1:-1]
            values[key.strip()] = value
    return values


def command_line(exec_start, env):
    """ExecStart= as systemd expands it: "${NAME}" is one argument holding
    the whole value, "$NAME" as a word of its own becomes the value's words
    (none for an empty value)."""
    argv = []
    for word in exec_start.split():
        braced = re.fullmatch(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", word)
        bare = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if braced:
            argv.append(env.get(braced.group(1), ""))
        elif bare:
            argv.extend(env.get(bare.group(1), "").split())
        elif "$" in word:
            raise AssertionError(f"a variable inside a word of ExecStart= is not checked here: {word}")
        else:
            argv.append(word)
    return argv


def main():
    program, source_dir = sys.argv[1:3]
    units = os.path.join(source_dir, "contrib", "systemd")
    service = unit_lines(os.path.join(units, "qelmarch-archive.service"))
    timer = unit_lines(os.path.join(units, "qelmarch-archive.timer"))
    problems = []

    if setting(service, "EnvironmentFile") != "%E/qelmarch/archive.conf":
        problems.append("the service does not read %E/qelmarch/archive.conf (~/.config/qelmarch/archive.conf)")
    if setting(service, "Type") != "oneshot":
        problems.append("the service is not Type=oneshot")
    if setting(timer, "OnCalendar") != "monthly" or setting(timer, "Persistent") != "true":
        problems.append("the timer does not run monthly with Persistent=true")
    if setting(timer, "WantedBy") != "timers.target":
        problems.append("the timer is not wanted by timers.target")
    exec_start = setting(service, "ExecStart") or ""
    for flag in ("--yes", "--quiet", "--json"):
        if flag not in exec_start.split():
            problems.append(f"ExecStart= lacks {flag}")

    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "My Documents")
        os.mkdir(folder)
        source, archive = os.path.join(folder, "work.qelm"), os.path.join(folder, "old items.qelm")
        env = {"PATH": "/usr/bin:/bin", "HOME": scratch, "QELM_CONFIG_DIR": os.path.join(scratch, "config")}
        for key in ("FIREBIRD_LOCK", "QELM_LANGUAGE_DIR", "TZ"):
            if key in os.environ:
                env[key] = os.environ[key]
        made = subprocess.run([program, "sample", source, "--items", "40", "--quiet"], capture_output=True,
                              text=True, env=env, stdin=subprocess.DEVNULL, timeout=600)
        if made.returncode != 0:
            print("the sample database could not be made: " + made.stderr)
            return 1

        # archive.conf as a user fills it in.
        conf = os.path.join(scratch, "archive.conf")
        with open(os.path.join(units, "archive.conf"), encoding="utf-8") as f:
            template = f.read()
        filled = re.sub(r"^QELM_ARCHIVE_SOURCE=.*$", "QELM_ARCHIVE_SOURCE=" + source, template, flags=re.M)
        filled = re.sub(r"^QELM_ARCHIVE_TARGET=.*$", 'QELM_ARCHIVE_TARGET="' + archive + '"', filled, flags=re.M)
        filled = re.sub(r"^QELM_ARCHIVE_OPTIONS=.*$", "QELM_ARCHIVE_OPTIONS=--kinds tasks,todos --dry-run", filled,
                        flags=re.M)
        with open(conf, "w", encoding="utf-8") as f:
            f.write(filled)
        values = read_environment_file(conf)
        for key in ("QELM_ARCHIVE_SOURCE", "QELM_ARCHIVE_TARGET", "QELM_ARCHIVE_DAYS"):
            if key not in values:
                problems.append(f"archive.conf has no {key}")

        argv = command_line(exec_start, values)
        if not argv or argv[0] != "qelmarch":
            problems.append(f"ExecStart= does not run qelmarch from the search path: {argv[:1]}")
        else:
            run_env = dict(env)
            run_env.update(values)
            done = subprocess.run([program] + argv[1:], capture_output=True, text=True, cwd="/", env=run_env,
                                  stdin=subprocess.DEVNULL, timeout=600)
            if done.returncode != 0:
                problems.append(f"the service's command exited with {done.returncode}: {done.stderr}")
            else:
                report = json.loads(done.stdout)
                if not (report.get("ok") and report.get("dryRun") and report.get("source") == source
                        and report.get("archive") == archive):
                    problems.append("the report is not that of a dry run from the two databases: " + done.stdout)
                if sorted(report.get("kinds", {})) != ["tasks", "todos"]:
                    problems.append("the extra options did not reach the program: " + done.stdout)
                if done.stderr.strip():
                    problems.append("--quiet still wrote to the journal's error stream: " + done.stderr)

    if shutil.which("systemd-analyze"):
        calendar = subprocess.run(["systemd-analyze", "calendar", "monthly"], capture_output=True, text=True)
        if calendar.returncode != 0:
            problems.append("systemd does not read OnCalendar=monthly: " + calendar.stderr)

    return finish(problems, "The user service and timer are not right", "systemd: the service runs the archive command with archive.conf's values; the timer is monthly")


if __name__ == "__main__":
    sys.exit(main())
