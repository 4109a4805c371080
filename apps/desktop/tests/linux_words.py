#!/usr/bin/env python3
"""No word of another system's desktop in what a Linux user reads.

    linux_words.py <built front end folder> <source root>

Looks through the built front end (every script, style sheet and page Vite wrote) and
through every text the program's own code holds (the string literals of the libraries and
the desktop, the command table, the tool descriptions AI apps read), and fails on a word
that names what this computer doesn't have: "Mac" for the machine, Finder, Full Disk
Access, System Settings, Apple Photos, macOS, Safari, Arc, iCloud, a Library folder, the
Command and Option key signs, or "Linux may ask permission". The allowed uses are named below, each with why.

It fails too on the names another system's build gave what the program writes and what AI
apps read: the vault id `mac` (a text that is only "mac", or a path /mac…), the index
`whole-mac.sqlite` and the `whole_mac` settings key, "whole-Mac", the image `….sparsebundle`,
"keychain" for the keyring, `location: "mac"` and `pemrik serve` or `pemrik features`. Beside
the sources it reads the settings file a new drive is written with (the core's tests hold
tests/data/config/new-drive.toml equal to what the settings writer writes), header and all.
"""
import pathlib
import re
import sys

import shown_texts

WORDS = re.compile(
    r"\bMacs?\b|\bMac's|\bFinder\b|Full Disk Access|System Settings|System Preferences|Apple Photos|\bmacOS\b"
    r"|\bSafari\b|\bArc\b|\biCloud\b|\bLibrary\b|Linux may ask|⌘|⌥")

# Texts in which such a word is right, matched against the text around the word.
ALLOWED = [
    # A source keeps its name, and the folders it keeps its chats in.
    (re.compile(r"WhatsApp for Mac"), "the name of a source"),
    (re.compile(r"Library/(Group Containers|Preferences)/group\.net\.whatsapp"), "the folders WhatsApp for Mac keeps its chats in"),
    (re.compile(r"AppleWebKit/[\d.]+ \(KHTML, like Gecko\)"), "the browser name LinkedIn's site is told, never shown"),
]
# Whole texts that are patterns or names, not sentences.
ALLOWED_TEXTS = {
    "Library": "Spotify's Library, a part of a Spotify account that comes in",
}
# The names another system's build gave files, settings and the whole-computer vault.
NAMES = re.compile(r'sparsebundle|\b[Ww]hole[-_ ]?[Mm]ac\b|(?<![\w.~-])/mac\b|\bkeychain\b|location: "mac"|pemrik (serve|features)\b')
# Sources in which such a name, or a text that is only "mac", is right.
NAMES_ALLOWED = {
    "libs/pemrik-core/core/pemrik_core/extract/encoding.cpp": "\"mac\" is a character set's name in documents",
    "libs/pemrik-core/core/pemrik_core/extract/rtf.cpp": "\"mac\" is RTF's own control word for that character set",
    "libs/pemrik-core/core/pemrik_core/config/read.cpp": "a settings file of an earlier build says location = \"mac\"",
    "libs/pemrik-core/core/pemrik_core/config/config.cpp": "the storage settings of an earlier build say \"mac\"",
    "libs/pemrik-core/core/pemrik_core/drive.cpp": "an image an earlier build named ….sparsebundle is still found",
}
NEW_DRIVE_SETTINGS = "libs/pemrik-core/tests/data/config/new-drive.toml"

# Third-party code in the bundle tells systems apart by their names; its texts are not shown.
THIRD_PARTY = [
    re.compile(r"navigator\.platform|userAgent|/Mac\|iPod\|iPhone\|iPad/|Macintosh|MacIntel|\bMac OS X\b"),
]
# Whole texts that are right in one chunk of the bundle, by the start of its file name.
CHUNK_TEXTS = {
    ("pdfDocument-", "Mac"): "pdf.js's own platform test (isMac: the platform includes \"Mac\"), never shown",
}

def allowed(text, start, end):
    around = text[max(0, start - 60): end + 60]
    return any(pattern.search(around) for pattern, _ in ALLOWED) or any(
        pattern.search(text[max(0, start - 40): end + 40]) for pattern in THIRD_PARTY)


def check(text, where, problems):
    for found in WORDS.finditer(text):
        chunk = any(where.startswith(start) and text.strip() == whole for start, whole in CHUNK_TEXTS)
        if text.strip() in ALLOWED_TEXTS or chunk or allowed(text, found.start(), found.end()):
            continue
        problems.append(f"{where}: {found.group(0)!r} in {text[max(0, found.start() - 50): found.end() + 50]!r}")
    if where.split(":")[0] in NAMES_ALLOWED:
        return
    for found in NAMES.finditer(text):
        problems.append(f"{where}: the name {found.group(0)!r} in {text[max(0, found.start() - 50): found.end() + 50]!r}")
    # A source's text that is only "mac" is the vault id (the bundle's third-party code has its own).
    if ":" in where and text.strip().lower() == "mac":
        problems.append(f"{where}: the text {text!r}")


def check_all(dist, root):
    status = shown_texts.run(dist, root, lambda where, text, problems: check(text, where, problems),
                             counted="words of another system")
    written = pathlib.Path(root) / NEW_DRIVE_SETTINGS
    problems = []
    check(written.read_text(), NEW_DRIVE_SETTINGS, problems)
    for problem in problems:
        print(problem)
    print(f"{NEW_DRIVE_SETTINGS} (a new drive's settings as written) read: {len(problems)} words of another system")
    return 1 if problems or status else 0


if __name__ == "__main__":
    sys.exit(check_all(sys.argv[1], sys.argv[2]))
