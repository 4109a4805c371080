#!/usr/bin/env python3
"""Makes the Google Takeout exports the Takeout import tests read, in Takeout's own layout.

A Takeout comes as parts (takeout-<time>-001.zip, -002.zip, ...) that each hold a slice of the
one Takeout folder; product folders are named in the account's language. The mailbox is made
by Python's mailbox module, the zips by zip (macOS's Archive Utility adds __MACOSX litter,
added here by hand).
Usage: make_takeout_fixtures.py <folder>; every fixture is a file or folder directly inside it.
"""
import email.message
import mailbox
import os
import shutil
import subprocess
import sys

OUT = sys.argv[1]
STAMP = "takeout-20240102T030405Z"


def write(root, name, data):
    full = os.path.join(root, name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def mbox_bytes(staging):
    target = os.path.join(staging, "made.mbox")
    box = mailbox.mbox(target)
    for n, to in enumerate(["ana@example.org", "ana@example.org", "list@example.org"]):
        m = email.message.EmailMessage()
        m["From"] = "Bo <bo@example.org>"
        m["To"] = to
        m["Delivered-To"] = to
        m["Subject"] = "Note %d" % n
        m["Date"] = "Mon, 0%d Jan 2024 10:00:00 +0000" % (n + 1)
        m["Message-ID"] = "<note%d@example.org>" % n
        m.set_content("Hello %d.\n" % n)
        box.add(mailbox.mboxMessage(m))
    box.close()
    with open(target, "rb") as f:
        data = f.read()
    os.remove(target)
    return data


def zip_folder(source, target):
    subprocess.run(["zip", "-q", "-r", "-X", os.path.abspath(target), "."], cwd=source, check=True)


def main():
    staging = os.path.join(OUT, "staging")
    one = os.path.join(staging, "one")
    two = os.path.join(staging, "two")
    os.makedirs(staging)
    write(one, "Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n")
    write(one, "Takeout/Mail/All mail Including Spam and Trash.mbox", mbox_bytes(staging))
    write(one, "Takeout/Drive/Notes/a.txt", "Meeting notes\n")
    write(one, "Takeout/Drive/Notes/a.txt-info.json",
          '{"title": "a.txt", "content_last_modified": "2023-05-01T10:00:00.000Z"}')
    write(one, "Takeout/Drive/Workspaces.json", '{"workspaces": []}')
    write(one, "Takeout/Drive/Archiv/Workspaces.json", '{"kept": true}')
    write(one, "Takeout/Blogger/Blogs/Mein Blog/feed.atom", "<feed/>\n")
    # The second part holds the rest of the Drive folder and the sidecar of a file in part one.
    write(two, "Takeout/Drive/Bericht.csv", "Monat,Summe\nMai,12\n")
    write(two, "Takeout/Drive/Bericht-info.json", '{"title": "Bericht", "created": "2022-03-04T05:06:07+01:00"}')
    write(two, "Takeout/Drive/photo.jpg", "jpeg bytes\n")
    write(two, "Takeout/Drive/photo.jpg-info(1).json", '{"created": "2021-01-01T00:00:00Z"}')
    write(two, "Takeout/Google Fotos/Album/metadata.json", "{}")
    write(two, "Takeout/Profil/Profil.json",
          '{"displayName": "Ana", "emails": [{"value": "old@example.org", "type": "other"},'
          ' {"value": "ana@example.org", "type": "account"}]}')
    write(two, "__MACOSX/Takeout/Drive/._photo.jpg", "\x00\x05\x16\x07")
    write(two, "Takeout/Drive/.DS_Store", "\x00\x00\x00\x01Bud1")
    parts = os.path.join(OUT, "parts")
    os.makedirs(parts)
    zip_folder(one, os.path.join(parts, STAMP + "-001.zip"))
    zip_folder(two, os.path.join(parts, STAMP + "-002.zip"))
    # One part cut short, as a download that stopped.
    with open(os.path.join(parts, STAMP + "-001.zip"), "rb") as f:
        whole = f.read()
    with open(os.path.join(OUT, "cut.zip"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    # Entry names that try to leave the folder they are unpacked into.
    hostile = os.path.join(staging, "hostile")
    write(hostile, "Takeout/Drive/a?b.txt", "question\n")
    write(hostile, "Takeout/Drive/back\\slash.txt", "backslash\n")
    zip_folder(hostile, os.path.join(OUT, "hostile.zip"))
    subprocess.run(["python3", "-c", """
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a") as z:
    z.writestr("Takeout/Drive/../../escape.txt", "dots\\n")
    z.writestr("/Takeout/Drive/absolute.txt", "absolute\\n")
""", os.path.join(OUT, "hostile.zip")], check=True)
    shutil.rmtree(staging)


main()
