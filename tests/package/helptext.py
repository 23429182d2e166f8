"""What the program's --help says: its commands, each command's options
(with the name of their value), the options of every command, the exit
codes and the environment variables it names. The checks of the man page
and of the shell completions compare themselves with this, so that a
changed option fails a test until they follow."""

import re
import subprocess

# "  --name VALUE   help", "  -q, --quiet  help"; a value's name is written
# in capitals ("DAYS") or as its choices ("yes|no").
_OPTION = re.compile(r"^\s+(?:-[A-Za-z],\s*)?--([a-z][a-z0-9-]*)(?:[ =](\S+))?")
_VALUE = re.compile(r"[A-Z][A-Z0-9_-]*|[a-z]+(?:\|[a-z]+)+")
_VARIABLE = re.compile(r"\b(QELM_[A-Z0-9_]+|FIREBIRD[A-Z0-9_]*)\b")


def run_help(program, *args):
    done = subprocess.run([program, *args, "--help"] if args else [program, "--help"],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{program} {' '.join(args)} --help exited with {done.returncode}: {done.stderr}")
    return done.stdout


def _sections(text):
    """The blocks of text under each heading line that ends with ':'."""
    sections, name = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.rstrip().endswith(":"):
            name = line.strip()[:-1].lower()
            sections[name] = []
        elif name is not None:
            if not line.strip():
                name = None
            else:
                sections[name].append(line)
    return sections


def _options(lines):
    options = {}
    for line in lines:
        m = _OPTION.match(line)
        if not m:
            continue
        value = m.group(2) if m.group(2) and _VALUE.fullmatch(m.group(2)) else ""
        options[m.group(1)] = value
    return options


class HelpText:
    def __init__(self, program):
        self.program = program
        self.top = run_help(program)
        sections = _sections(self.top)
        commands = next((v for k, v in sections.items() if k.startswith("commands")), None)
        if not commands:
            raise AssertionError("qelmarch --help has no list of commands:\n" + self.top)
        self.commands = [line.split()[0] for line in commands if line.strip()]
        every = next((v for k, v in sections.items() if "every command" in k), [])
        self.global_options = _options(every)
        self.command_help = {}
        self.command_options = {}
        for command in self.commands:
            text = run_help(program, command)
            self.command_help[command] = text
            own = next((v for k, v in _sections(text).items() if k == "options"), [])
            self.command_options[command] = _options(own)
        everything = self.top + "".join(self.command_help.values())
        self.variables = set(_VARIABLE.findall(everything))
        codes = re.search(r"Exit codes:(.*?)(?:\n\s*\n|$)", self.top, re.S)
        if not codes:
            raise AssertionError("qelmarch --help names no exit codes:\n" + self.top)
        self.exit_codes = set(re.findall(r"\b(\d+)\b", codes.group(1)))

    def option_line(self, command, option):
        """The help line of an option, for values listed in it."""
        for line in self.command_help[command].splitlines():
            m = _OPTION.match(line)
            if m and m.group(1) == option:
                return line
        return ""
