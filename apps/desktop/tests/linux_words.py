#!/usr/bin/env python3
"""No word of another system's desktop in what a Linux user reads.

    linux_words.py <built front end folder> <source root>

Looks through the built front end (every script, style sheet and page Vite wrote) and
through every text the program's own code holds (the string literals of the libraries and
the desktop, the command table, the tool descriptions AI apps read), and fails on a word
that names what this computer doesn't have: "Mac" for the machine, Finder, Full Disk
Access, System Settings, Apple Photos, macOS, Safari, Arc, iCloud, a Library folder, the
Command and Option key signs, or "Linux may ask permission". The allowed uses are named below, each with why.
"""
import re
import sys

import shown_texts

WORDS = re.compile(
    r"\bMacs?\b|\bMac's|\bFinder\b|Full Disk Access|System Settings|System Preferences|Apple Photos|\bmacOS\b"
    r"|\bSafari\b|\bArc\b|\biCloud\b|\bLibrary\b|Linux may ask|⌘|⌥")

# Texts in which such a word is right, matched against the text around the word.
ALLOWED = [
    # A source keeps its name: the chats of WhatsApp's app for the Mac, copied from one.
    (re.compile(r"WhatsApp for Mac"), "the name of a source"),
    (re.compile(r"Library/(Group Containers|Preferences)/group\.net\.whatsapp"), "the folders WhatsApp for Mac keeps, on a Mac"),
    (re.compile(r"AppleWebKit/[\d.]+ \(KHTML, like Gecko\)"), "the browser name LinkedIn's site is told, never shown"),
]
# Whole texts that are patterns or names, not sentences.
ALLOWED_TEXTS = {
    "Library": "a default exclusion pattern of the whole-computer mode (a folder name, harmless here)",
}
# Third-party code in the bundle tells systems apart by their names; its texts are not shown.
THIRD_PARTY = [
    re.compile(r"navigator\.platform|userAgent|/Mac\|iPod\|iPhone\|iPad/|Macintosh|MacIntel|\bMac OS X\b"),
]

def allowed(text, start, end):
    around = text[max(0, start - 60): end + 60]
    return any(pattern.search(around) for pattern, _ in ALLOWED) or any(
        pattern.search(text[max(0, start - 40): end + 40]) for pattern in THIRD_PARTY)


def check(text, where, problems):
    for found in WORDS.finditer(text):
        if text.strip() in ALLOWED_TEXTS or allowed(text, found.start(), found.end()):
            continue
        problems.append(f"{where}: {found.group(0)!r} in {text[max(0, found.start() - 50): found.end() + 50]!r}")


if __name__ == "__main__":
    sys.exit(shown_texts.run(sys.argv[1], sys.argv[2], lambda where, text, problems: check(text, where, problems),
                             counted="words of another system"))
