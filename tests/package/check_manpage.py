"""The man page names every command, option, exit code and environment
variable the program has, and nothing it does not have, and groff reads it
without a warning.

usage: check_manpage.py PROGRAM MANPAGE SOURCE_DIR"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from report import finish  # noqa: E402
from helptext import HelpText  # noqa: E402

# Variables the program reads only under its tests (where to inject a
# fault), which a user never sets.
TEST_ONLY_PREFIX = "QELM_FAULT_"


def unescape(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace('"', "").replace("\\e", "\\")


def man_sections(path):
    """{(".SH" name, ".SS" name or None): [lines]}"""
    sections, key = {}, (None, None)
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(".SH "):
                key = (unescape(line[4:]).strip(), None)
            elif line.startswith(".SS "):
                key = (key[0], unescape(line[4:]).strip())
            sections.setdefault(key, []).append(line)
    return sections


def tags(lines):
    """The tag lines of .TP paragraphs, unescaped."""
    out = []
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            tag = lines[i + 1]
            tag = re.sub(r"^\.(B|BI|BR|I|IR|IB)\s+", "", tag)
            out.append(unescape(tag).strip())
    return out


def option_tags(lines):
    options = {}
    for tag in tags(lines):
        m = re.match(r"--([a-z][a-z0-9-]*)\s*(\S*)", tag)
        if m:
            options[m.group(1)] = m.group(2)
    return options


def source_variables(source_dir):
    names = set()
    pattern = re.compile(r'(?:getenv|Env)\("([A-Z][A-Z0-9_]+)"')
    for root, _, files in os.walk(os.path.join(source_dir, "src")):
        for name in files:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    names.update(pattern.findall(f.read()))
    return names


def main():
    program, manpage, source_dir = sys.argv[1:4]
    help_text = HelpText(program)
    sections = man_sections(manpage)
    problems = []

    documented = {ss.split()[0]: lines for (sh, ss), lines in sections.items() if sh == "COMMANDS" and ss}
    for command in help_text.commands:
        if command not in documented:
            problems.append(f"the command '{command}' is in --help but has no section in the man page")
    for command in documented:
        if command not in help_text.commands:
            problems.append(f"the man page describes a command '{command}' that --help does not list")

    def compare(where, in_help, in_man):
        for name, value in in_help.items():
            if name not in in_man:
                problems.append(f"{where}: --{name} is in --help but not in the man page")
            elif value and in_man[name] != value:
                problems.append(f"{where}: --{name} takes {value} in --help but {in_man[name] or 'nothing'} in the man page")
        for name in in_man:
            if name not in in_help:
                problems.append(f"{where}: the man page names --{name}, which --help does not have")

    for command, lines in documented.items():
        if command in help_text.command_options:
            compare(f"qelmarch {command}", help_text.command_options[command], option_tags(lines))
    compare("options of every command", help_text.global_options, option_tags(sections.get(("OPTIONS", None), [])))

    man_codes = {t for t in tags(sections.get(("EXIT STATUS", None), [])) if t.isdigit()}
    if man_codes != help_text.exit_codes:
        problems.append(f"exit codes: --help names {sorted(help_text.exit_codes)}, the man page {sorted(man_codes)}")

    man_variables = set()
    for tag in tags(sections.get(("ENVIRONMENT", None), [])):
        man_variables.update(re.findall(r"[A-Z][A-Z0-9_]+", tag))
    wanted = {v for v in help_text.variables | source_variables(source_dir) if not v.startswith(TEST_ONLY_PREFIX)}
    for name in sorted(wanted - man_variables):
        problems.append(f"the environment variable {name} is read by the program but not in the man page")

    lint = subprocess.run(["groff", "-man", "-ww", "-z", manpage], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr.strip():
        problems.append("groff warns about the man page:\n" + lint.stderr)

    return finish(problems, "The man page and the program differ (update the man page, or the program's --help)", f"man page: {len(help_text.commands)} commands, their options, exit codes and variables agree with --help")


if __name__ == "__main__":
    sys.exit(main())
