#!/usr/bin/env python3
"""No text sends the user to a command this build lacks, and no built screen is a placeholder.

    own_commands.py <built front end folder> <source root> <pemrik-desktop executable>

What a user runs is pemrik-desktop: the window, and the commands its usage text names
(`pemrik-desktop --help`). Looks through the same texts as linux_words.py (the built front
end and the string literals, command table and tool descriptions of the program's own code)
and fails on a `pemrik` command ("pemrik unlock", "`pemrik features set …`": there is no such
program), on "pemrik-desktop <word>" for a word that is not one of the executable's commands,
and on a built page that still says a screen is "Not in this build".
"""
import re
import subprocess
import sys

import shown_texts

PEMRIK_COMMAND = re.compile(r"(?<![\w./-])pemrik ([a-z][\w-]*)")
DESKTOP_COMMAND = re.compile(r"(?<![\w./-])pemrik-desktop ([a-z][\w-]*)")
PLACEHOLDER = re.compile(r"Not in this build")

# Whole texts in which "pemrik" and a word are a name, not a command.
ALLOWED_TEXTS = {
    "pemrik cloud v1": "the salt the cloud copy's keys are derived with",
    "pemrik pairing v1": "the label of the pairing code's key derivation",
}


def commands_of(executable):
    """The commands the usage text names: the first word after "pemrik-desktop" that is no option."""
    usage = subprocess.run([executable, "--help"], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in usage.splitlines():
        words = line.replace("usage:", "").split()
        if len(words) > 1 and words[0] == "pemrik-desktop" and not words[1].startswith(("-", "[")):
            found.add(words[1])
    return found


def check(text, where, commands, problems):
    if text.strip() in ALLOWED_TEXTS:
        return
    for found in PEMRIK_COMMAND.finditer(text):
        problems.append(f"{where}: the command {found.group(0)!r} in {text[max(0, found.start() - 50): found.end() + 50]!r}")
    for found in DESKTOP_COMMAND.finditer(text):
        if found.group(1) not in commands:
            problems.append(f"{where}: {found.group(0)!r}, not a command of pemrik-desktop, in {text[max(0, found.start() - 50): found.end() + 50]!r}")


def placeholder(where, text, problems):
    for found in PLACEHOLDER.finditer(text):
        problems.append(f"{where}: a placeholder of a screen in {text[max(0, found.start() - 20): found.end() + 80]!r}")


def main():
    dist, root, executable = sys.argv[1], sys.argv[2], sys.argv[3]
    commands = commands_of(executable)
    if "mcp" not in commands:
        print(f"the usage text of {executable} names no commands: {sorted(commands)}")
        return 1
    return shown_texts.run(dist, root, lambda where, text, problems: check(text, where, commands, problems), placeholder,
                           counted=f"problems (the commands of pemrik-desktop: {', '.join(sorted(commands))})")


if __name__ == "__main__":
    sys.exit(main())
