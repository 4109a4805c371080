#!/usr/bin/env python3
"""Makes the Google Takeout exports the Takeout import tests read, in Takeout's own layout.

A Takeout comes as parts (takeout-<time>-001.zip, -002.zip, ...) that each hold a slice of the
one Takeout folder; product folders are named in the account's language. The mailbox is made
by Python's mailbox module, the zips by zip (macOS's Archive Utility adds __MACOSX litter,
added here by hand). The calendar, contacts, Maps and Google Pay files are written as Google
writes them: a Google calendar with its zone, a series, a moved occurrence and an alarm, vCard
3.0 with a group label, GeoJSON places, a saved list and a purchase table.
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


CALENDAR = """BEGIN:VCALENDAR
PRODID:-//Google Inc//Google Calendar 70.9054//EN
VERSION:2.0
CALSCALE:GREGORIAN
X-WR-CALNAME:Family
X-WR-TIMEZONE:Europe/Berlin
BEGIN:VTIMEZONE
TZID:Europe/Berlin
X-LIC-LOCATION:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
DTSTART;TZID=Europe/Berlin:20240506T090000
DTEND;TZID=Europe/Berlin:20240506T093000
RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO
UID:standup@google.com
SUMMARY:Stand-up
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:This is an event reminder
TRIGGER:-P0DT0H10M0S
END:VALARM
END:VEVENT
BEGIN:VEVENT
DTSTART;TZID=Europe/Berlin:20240513T100000
DTEND;TZID=Europe/Berlin:20240513T103000
RECURRENCE-ID;TZID=Europe/Berlin:20240513T090000
UID:standup@google.com
SUMMARY:Stand-up
END:VEVENT
BEGIN:VEVENT
DTSTART;VALUE=DATE:20240601
DTEND;VALUE=DATE:20240602
UID:fest@google.com
SUMMARY:Sommerfest
LOCATION:Garten
END:VEVENT
END:VCALENDAR
""".replace("\n", "\r\n")

CONTACTS = """BEGIN:VCARD
VERSION:3.0
FN:Bo Berg
N:Berg;Bo;;;
EMAIL;TYPE=INTERNET:bo@example.org
item1.TEL:+49 30 1234
item1.X-ABLABEL:Studio
CATEGORIES:myContacts,Friends
END:VCARD
BEGIN:VCARD
VERSION:3.0
FN:Cy Chen
N:Chen;Cy;;;
EMAIL;TYPE=INTERNET;TYPE=WORK:cy@example.com
BDAY:1985-04-15
NOTE:Met at the fair\\, 2023
CATEGORIES:myContacts
END:VCARD
""".replace("\n", "\r\n")

SAVED_PLACES = """{"type": "FeatureCollection", "features": [
 {"geometry": {"coordinates": [13.4050, 52.5200], "type": "Point"},
  "properties": {"date": "2023-09-10T08:00:00Z", "google_maps_url": "http://maps.google.com/?cid=123",
                 "location": {"address": "Unter den Linden 1, Berlin", "name": "Café Linde"}},
  "type": "Feature"}]}
"""

SAVED_LIST = "Title,Note,URL,Comment\nSpree Park,,https://www.google.com/maps/place/Spree+Park/data=x,\n"

PAY_TABLE = ("Time,Transaction ID,Description,Product,Payment method,Status,Amount\n"
             "2024-05-03T12:00:00.000Z,GPA.3350-1,Music purchase,Google Play,Visa ****1234,Complete,EUR 4.99\n")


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
    write(one, "Takeout/Kalender/Family.ics", CALENDAR)
    # The second part holds the rest of the Drive folder and the sidecar of a file in part one.
    write(two, "Takeout/Drive/Bericht.csv", "Monat,Summe\nMai,12\n")
    write(two, "Takeout/Drive/Bericht-info.json", '{"title": "Bericht", "created": "2022-03-04T05:06:07+01:00"}')
    write(two, "Takeout/Drive/photo.jpg", "jpeg bytes\n")
    write(two, "Takeout/Drive/photo.jpg-info(1).json", '{"created": "2021-01-01T00:00:00Z"}')
    write(two, "Takeout/Google Fotos/Album/metadata.json", "{}")
    write(two, "Takeout/Profil/Profil.json",
          '{"displayName": "Ana", "emails": [{"value": "old@example.org", "type": "other"},'
          ' {"value": "ana@example.org", "type": "account"}]}')
    write(two, "Takeout/Kontakte/Meine Kontakte/Meine Kontakte.vcf", CONTACTS)
    write(two, "Takeout/Maps (Meine Orte)/Gespeicherte Orte.json", SAVED_PLACES)
    write(two, "Takeout/Gespeichert/Ausflüge.csv", SAVED_LIST)
    write(two, "Takeout/Google Pay/Google transactions/transactions_1.csv", PAY_TABLE)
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
    every_product(staging)
    file_and_folder()
    shutil.rmtree(staging)


def file_and_folder():
    """Drive names as Google Drive allows them: a file and a folder of one name, met in either
    order, and two files whose names differ only in a character no file name may hold."""
    import zipfile
    with zipfile.ZipFile(os.path.join(OUT, "drive-file-and-folder.zip"), "w") as z:
        z.writestr("Takeout/Drive/Notes", "a file named Notes\n")
        z.writestr("Takeout/Drive/Notes/a.txt", "in the folder Notes\n")
        z.writestr("Takeout/Drive/Plans/b.txt", "in the folder Plans\n")
        z.writestr("Takeout/Drive/Plans", "a file named Plans\n")
        z.writestr("Takeout/Drive/a:b.txt", "with a colon\n")
        z.writestr("Takeout/Drive/a b.txt", "with a space\n")


def every_product(staging):
    """One Takeout holding a file of each of the twelve products, under one profile."""
    root = os.path.join(staging, "every")
    write(root, "Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n")
    write(root, "Takeout/Profile/Profile.json",
          '{"displayName": "Zoe", "emails": [{"value": "zoe@example.org", "type": "account"}]}')
    # Delivered mostly to another address: the profile's account still holds.
    write(root, "Takeout/Mail/All mail Including Spam and Trash.mbox", mbox_bytes(staging))
    write(root, "Takeout/YouTube and YouTube Music/history/watch-history.json",
          '[{"header": "YouTube", "title": "Watched Bread at home", "titleUrl": '
          '"https://www.youtube.com/watch?v=abc123", "time": "2024-05-01T10:00:00.000Z", "products": ["YouTube"]}]')
    write(root, "Takeout/My Activity/Gemini Apps/MyActivity.json",
          '[{"header": "Gemini Apps", "title": "Prompted how long to bake bread", "time": "2024-05-01T09:00:00.000Z",'
          ' "products": ["Gemini Apps"], "safeHtmlItem": [{"html": "<p>About 40 minutes.</p>"}]}]')
    write(root, "Takeout/Keep/Shopping.json",
          '{"color": "DEFAULT", "isTrashed": false, "isPinned": false, "isArchived": false, "title": "Shopping",'
          ' "textContent": "Flour", "userEditedTimestampUsec": 1714557600000000,'
          ' "createdTimestampUsec": 1714557600000000}')
    write(root, "Takeout/Tasks/Tasks.json",
          '{"kind": "tasks#taskLists", "items": [{"kind": "tasks#taskList", "id": "L1", "title": "Baking",'
          ' "updated": "2024-05-01T10:00:00.000Z", "items": [{"kind": "tasks#task", "id": "t1",'
          ' "title": "Buy flour", "status": "needsAction"}]}]}')
    write(root, "Takeout/Maps (your places)/Saved Places.json", SAVED_PLACES)
    write(root, "Takeout/Chrome/History.json",
          '{"Browser History": [{"page_transition": "LINK", "title": "Bread", "url": "https://bread.example/",'
          ' "client_id": "c1", "time_usec": 1714557600000000}]}')
    write(root, "Takeout/Chrome/Bookmarks.html",
          '<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n'
          '    <DT><A HREF="https://bread.example/rye" ADD_DATE="1714557600">Rye</A>\n</DL><p>\n')
    write(root, "Takeout/Calendar/Family.ics", CALENDAR)
    write(root, "Takeout/Contacts/My Contacts/My Contacts.vcf", CONTACTS)
    write(root, "Takeout/Google Pay/Google transactions/transactions_1.csv", PAY_TABLE)
    write(root, "Takeout/Drive/Recipes/rye.txt", "Rye bread\n")
    write(root, "Takeout/Fitbit/Global Export Data/steps-2024-05-01.json",
          '[{"dateTime": "05/01/24 10:00:00", "value": "120"}]')
    zip_folder(root, os.path.join(OUT, "every-product.zip"))


main()
