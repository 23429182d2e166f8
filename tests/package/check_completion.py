"""The bash completion offers what the program takes: its commands, each
command's options (those of --help, no more, no fewer), the values of the
options that have a fixed set, and file names for the databases; the zsh
completion is valid zsh and names the same commands and options.

usage: check_completion.py PROGRAM BASH_COMPLETION ZSH_COMPLETION"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from report import finish  # noqa: E402
from helptext import HelpText  # noqa: E402


def complete(script, line, cwd):
    """What bash offers for the last word of line (which ends where the
    cursor is), as bash's completion would call the function."""
    words = shlex.split(line) + ([""] if line.endswith(" ") else [])
    # bash splits "--kinds=ta" into "--kinds", "=", "ta".
    split = []
    for w in words:
        if w.startswith("--") and "=" in w:
            name, value = w.split("=", 1)
            split += [name, "=", value]
        else:
            split.append(w)
    program = f"""
source {shlex.quote(script)} || exit 1
COMP_WORDS=({' '.join(shlex.quote(w) for w in split)})
COMP_CWORD={len(split) - 1}
COMP_LINE={shlex.quote(line)}
COMP_POINT=${{#COMP_LINE}}
_qelmarch qelmarch {shlex.quote(split[-1])} {shlex.quote(split[-2] if len(split) > 1 else '')}
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    done = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], capture_output=True, text=True,
                          cwd=cwd, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"completing {line!r} failed: {done.stderr}")
    return sorted(w for w in done.stdout.split("\n") if w)


def kinds_in(help_line):
    """The comma-separated list of kinds a help line gives."""
    m = re.search(r"\b([a-z]+(?:,[a-z]+)+)\b", help_line)
    return m.group(1).split(",") if m else []


def values_in(help_line, candidates):
    return sorted(c for c in candidates if re.search(r"\b" + re.escape(c) + r"\b", help_line))


def main():
    program, bash_script, zsh_script = (os.path.abspath(a) for a in sys.argv[1:4])
    help_text = HelpText(program)
    problems = []

    def expect(line, wanted, cwd):
        got = complete(bash_script, line, cwd)
        if got != sorted(wanted):
            problems.append(f"bash offers {got} for {line!r}, expected {sorted(wanted)}")

    with tempfile.TemporaryDirectory() as folder:
        for name in ("work.qelm", "archive.qelm", "notes.txt"):
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "old"))
        everywhere = ["--" + o for o in help_text.global_options]

        # The commands, and each command's options as --help lists them.
        expect("qelmarch ", help_text.commands + ["help"], folder)
        expect("qelmarch help ", help_text.commands, folder)
        for command in help_text.commands:
            own = ["--" + o for o in help_text.command_options[command]]
            expect(f"qelmarch {command} --", own + everywhere, folder)

        # The values of the options with a fixed set, as their help names
        # them.
        archive_kinds = kinds_in(help_text.option_line("archive", "kinds"))
        dupes_kinds = kinds_in(help_text.option_line("dupes", "kinds"))
        cases = [
            ("qelmarch archive s.qelm --kinds ", archive_kinds),
            ("qelmarch archive s.qelm --kinds=", archive_kinds),
            ("qelmarch archive s.qelm --kinds tasks,no", ["tasks,notes"]),
            ("qelmarch archive s.qelm --kinds tasks,notes,", [f"tasks,notes,{k}" for k in archive_kinds
                                                              if k not in ("tasks", "notes")]),
            ("qelmarch dupes s.qelm --kinds ", dupes_kinds),
            ("qelmarch dupes --kinds pa", ["passwords"]),
            ("qelmarch archive s.qelm --action ",
             values_in(help_text.option_line("archive", "action"), ["archive", "trash", "delete"])),
            ("qelmarch archive s.qelm --tasks-completed ", ["no", "yes"]),
            ("qelmarch archive --todos-completed=y", ["yes"]),
            ("qelmarch password f.qelm --algorithm Rij", ["Rijndael_128", "Rijndael_256"]),
            ("qelmarch archive s.qelm --before ", []),
            ("qelmarch --user ANNA archive --older-than ", []),
            # Database arguments are files, also after options and values.
            ("qelmarch info ", ["archive.qelm", "notes.txt", "old", "work.qelm"]),
            ("qelmarch archive w", ["work.qelm"]),
            ("qelmarch archive --older-than 365 work.qelm a", ["archive.qelm"]),
            ("qelmarch --json dupes o", ["old"]),
        ]
        for line, wanted in cases:
            expect(line, wanted, folder)
        if len(archive_kinds) < 2 or len(dupes_kinds) < 2:
            problems.append(f"the kinds were not found in --help: {archive_kinds}, {dupes_kinds}")

    # zsh: the file parses, and names every command and option of --help.
    if shutil.which("zsh"):
        parsed = subprocess.run(["zsh", "-n", zsh_script], capture_output=True, text=True)
        if parsed.returncode != 0:
            problems.append("zsh cannot read the completion: " + parsed.stderr)
    else:
        problems.append("zsh is not installed (scripts/setup.sh installs it)")
    with open(zsh_script, encoding="utf-8") as f:
        zsh = f.read()
    for command in help_text.commands:
        if not re.search(r"'" + command + r":", zsh):
            problems.append(f"the zsh completion does not describe the command '{command}'")
        block = re.search(r"\n\s+" + r"(?:[a-z]+ \| )*" + command + r"(?: \| [a-z]+)*\)\n(.*?);;", zsh, re.S)
        named = set(re.findall(r"--([a-z][a-z0-9-]*)", block.group(1))) if block else set()
        wanted = set(help_text.command_options[command])
        if named != wanted:
            problems.append(f"zsh completes {sorted(named)} for '{command}', --help has {sorted(wanted)}")
    global_block = re.search(r"global=\((.*?)\n\s*\)", zsh, re.S)
    named = set(re.findall(r"--([a-z][a-z0-9-]*)", global_block.group(1))) if global_block else set()
    if named != set(help_text.global_options):
        problems.append(f"zsh completes {sorted(named)} for every command, --help has {sorted(help_text.global_options)}")

    return finish(problems, "The shell completions and the program differ", "completion: commands, options and values agree with --help")


if __name__ == "__main__":
    sys.exit(main())
