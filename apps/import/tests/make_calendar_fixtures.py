#!/usr/bin/env python3
"""Makes calendar and contact files with the tools people export them with.

The calendar comes from python3-icalendar (a zone, a weekly series across a clock change, a
moved occurrence, long attendee lines that it folds, an alarm), a second one with Google's traits
(its PRODID and name, moved and cancelled occurrences in zones, in UTC, floating and as days), and
khal's events (its zones of bare observances, UNTIL in UTC, a timed and a whole-day event); the
series of both python3-icalendar files are expanded by python3-recurring-ical-events, whose
occurrences each moved occurrence must be one of. The vCards come from khard (3.0 and
4.0), abook's converter (2.1 style) and python3-vobject (a photo, an escaped note). python3-vobject
also writes the zones of many places from 1970 to 2037, and python3-dateutil's tzical reads them
back: its offsets, as runs of wall-clock time from each zone's first observance on, are what the
zone reader must agree with.
Usage: make_calendar_fixtures.py <folder>: it gets team.ics, moved.ics, occurrences.json, the folder
khal of khal's files, the folder cards of vCard files, zones.ics and zone-offsets.json.
"""
import os
import subprocess
import sys
import tempfile

# The tools are Debian's Python packages: run under Debian's Python whatever python3 started us.
if sys.executable != "/usr/bin/python3":
    os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

from datetime import date, datetime, timedelta  # noqa: E402

import io  # noqa: E402
import json  # noqa: E402

import dateutil.tz  # noqa: E402
import icalendar  # noqa: E402
import recurring_ical_events  # noqa: E402
import vobject  # noqa: E402

OUT = sys.argv[1]


def save(name, data):
    full = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def berlin():
    zone = icalendar.Timezone()
    zone.add("tzid", "Europe/Berlin")
    summer = icalendar.TimezoneDaylight()
    summer.add("tzname", "CEST")
    summer.add("dtstart", datetime(1970, 3, 29, 2, 0, 0))
    summer.add("tzoffsetfrom", timedelta(hours=1))
    summer.add("tzoffsetto", timedelta(hours=2))
    summer.add("rrule", {"freq": "yearly", "bymonth": 3, "byday": "-1su"})
    winter = icalendar.TimezoneStandard()
    winter.add("tzname", "CET")
    winter.add("dtstart", datetime(1970, 10, 25, 3, 0, 0))
    winter.add("tzoffsetfrom", timedelta(hours=2))
    winter.add("tzoffsetto", timedelta(hours=1))
    winter.add("rrule", {"freq": "yearly", "bymonth": 10, "byday": "-1su"})
    zone.add_component(summer)
    zone.add_component(winter)
    return zone


def invited(event):
    organiser = icalendar.vCalAddress("mailto:boss@example.org")
    organiser.params["cn"] = icalendar.vText("Bea Boss")
    event.add("organizer", organiser)
    for address, name, answer in [("me@example.org", "Me", "ACCEPTED"),
                                  ("alexandra.konstantinopoulou@example.org",
                                   "Alexandra Konstantinopoulou-Weißenberger", "NEEDS-ACTION")]:
        attendee = icalendar.vCalAddress("mailto:" + address)
        attendee.params["cn"] = icalendar.vText(name)
        attendee.params["partstat"] = icalendar.vText(answer)
        attendee.params["role"] = icalendar.vText("REQ-PARTICIPANT")
        event.add("attendee", attendee, encode=0)


def calendar():
    cal = icalendar.Calendar()
    cal.add("prodid", "-//Pemrik tests//python3-icalendar//EN")
    cal.add("version", "2.0")
    cal.add("x-wr-calname", "Team")
    cal.add_component(berlin())
    series = icalendar.Event()
    series.add("uid", "planning@example.org")
    series.add("summary", "Planning")
    series.add("dtstart", datetime(2024, 3, 25, 9, 0), parameters={"TZID": "Europe/Berlin"})
    series.add("dtend", datetime(2024, 3, 25, 10, 0), parameters={"TZID": "Europe/Berlin"})
    series.add("rrule", {"freq": "weekly", "count": 3})
    series.add("location", "Room 4, first floor")
    invited(series)
    alarm = icalendar.Alarm()
    alarm.add("action", "DISPLAY")
    alarm.add("description", "Alarm text")
    alarm.add("trigger", timedelta(minutes=-10))
    series.add_component(alarm)
    cal.add_component(series)
    moved = icalendar.Event()
    moved.add("uid", "planning@example.org")
    moved.add("summary", "Planning")
    moved.add("recurrence-id", datetime(2024, 4, 1, 9, 0), parameters={"TZID": "Europe/Berlin"})
    moved.add("dtstart", datetime(2024, 4, 1, 11, 0), parameters={"TZID": "Europe/Berlin"})
    moved.add("dtend", datetime(2024, 4, 1, 12, 0), parameters={"TZID": "Europe/Berlin"})
    invited(moved)
    cal.add_component(moved)
    day = icalendar.Event()
    day.add("uid", "offsite@example.org")
    day.add("summary", "Offsite")
    day.add("dtstart", date(2024, 4, 10))
    day.add("dtend", date(2024, 4, 12))
    day.add("description", "Bring boots,\nand a coat")
    cal.add_component(day)
    save("team.ics", cal.to_ical())


def moved():
    """Series as Google writes them, each with occurrences moved or cancelled by RECURRENCE-ID."""
    cal = icalendar.Calendar()
    cal.add("prodid", "-//Google Inc//Google Calendar 70.9054//EN")
    cal.add("version", "2.0")
    cal.add("x-wr-calname", "Moved")
    cal.add_component(berlin())
    berlin_time = {"TZID": "Europe/Berlin"}

    def event(uid, summary, start, end, rule=None, replaces=None, params=None, status=None, replaces_params=None):
        item = icalendar.Event()
        item.add("uid", uid)
        item.add("summary", summary)
        item.add("dtstart", start, parameters=params)
        item.add("dtend", end, parameters=params)
        if rule:
            item.add("rrule", rule)
        if replaces is not None:
            item.add("recurrence-id", replaces, parameters=replaces_params)
        if status:
            item.add("status", status)
        cal.add_component(item)

    utc = dateutil.tz.UTC
    # Weekly in Berlin across the spring change: one moved after it, one cancelled in UTC.
    event("weekly@google.com", "Weekly", datetime(2024, 3, 18, 10), datetime(2024, 3, 18, 11),
          {"freq": "weekly", "count": 6}, params=berlin_time)
    event("weekly@google.com", "Weekly", datetime(2024, 4, 1, 14), datetime(2024, 4, 1, 15),
          replaces=datetime(2024, 4, 1, 10), params=berlin_time, replaces_params=berlin_time)
    event("weekly@google.com", "Weekly", datetime(2024, 4, 8, 8, tzinfo=utc), datetime(2024, 4, 8, 9, tzinfo=utc),
          replaces=datetime(2024, 4, 8, 8, tzinfo=utc), status="CANCELLED")
    # Daily in UTC across the autumn change, one occurrence named in Berlin's time after it.
    event("late@google.com", "Late call", datetime(2024, 10, 26, 23, 30, tzinfo=utc),
          datetime(2024, 10, 27, 0, 30, tzinfo=utc), {"freq": "daily", "count": 4})
    event("late@google.com", "Late call", datetime(2024, 10, 28, 1, 0), datetime(2024, 10, 28, 2, 0),
          replaces=datetime(2024, 10, 28, 0, 30), params=berlin_time, replaces_params=berlin_time)
    # Yearly whole days, one moved a day later.
    event("day@google.com", "Day off", date(2024, 3, 15), date(2024, 3, 16), {"freq": "yearly", "count": 3})
    event("day@google.com", "Day off", date(2025, 3, 16), date(2025, 3, 17), replaces=date(2025, 3, 15))
    # Monthly on the last day at a floating time, one moved an hour later.
    event("month-end@google.com", "Month end", datetime(2024, 1, 31, 19), datetime(2024, 1, 31, 20),
          {"freq": "monthly", "bymonthday": -1, "count": 4})
    event("month-end@google.com", "Month end", datetime(2024, 2, 29, 20), datetime(2024, 2, 29, 21),
          replaces=datetime(2024, 2, 29, 19))
    save("moved.ics", cal.to_ical())


def occurrences():
    """Every occurrence python3-recurring-ical-events expands from each series with a moved
    occurrence, as UID to Unix seconds; floating times and days are read in Berlin, where the
    import of these files runs."""
    here = dateutil.tz.gettz("Europe/Berlin")
    out = {}
    for name in ["team.ics", "moved.ics"]:
        with open(os.path.join(OUT, name), "rb") as f:
            cal = icalendar.Calendar.from_ical(f.read())
        # The series alone: their moved occurrences left out, so each expands as first written.
        for item in [c for c in cal.subcomponents if c.name == "VEVENT" and "RECURRENCE-ID" in c]:
            cal.subcomponents.remove(item)
        for item in recurring_ical_events.of(cal).between(datetime(2023, 1, 1), datetime(2027, 1, 1)):
            start = item["DTSTART"].dt
            if not isinstance(start, datetime):
                start = datetime(start.year, start.month, start.day)
            if start.tzinfo is None:
                start = start.replace(tzinfo=here)
            out.setdefault(str(item["UID"]), []).append(int(start.timestamp()))
    save("occurrences.json", json.dumps(out))


def khal_calendar():
    """khal's own events (it keeps one file per event), each saved under its title."""
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "work")
        os.makedirs(folder)
        config = os.path.join(work, "khal.conf")
        with open(config, "w") as f:
            f.write("[calendars]\n[[work]]\npath = %s\n[locale]\nlocal_timezone = Europe/Berlin\n"
                    "default_timezone = Europe/Berlin\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\n"
                    "longdateformat = %%Y-%%m-%%d\ndatetimeformat = %%Y-%%m-%%d %%H:%%M\n"
                    "longdatetimeformat = %%Y-%%m-%%d %%H:%%M\n[sqlite]\npath = %s\n"
                    % (folder, os.path.join(work, "khal.db")))
        for args in [["-r", "weekly", "-u", "2024-06-03", "-m", "15m", "2024-03-18", "09:00", "09:30", "Standup",
                      "::", "daily sync"],
                     ["-l", "Pier 17", "2024-04-10", "14:00", "15:00", "America/New_York", "Call with Sam"],
                     ["2024-05-02", "2024-05-04", "Trip"],
                     ["-r", "monthly", "-u", "2024-12-31", "-l", "Library", "2024-05-06", "18:00", "19:00", "Book",
                      "club"]]:
            subprocess.run(["khal", "-c", config, "new", "-a", "work"] + args, check=True, stdout=subprocess.DEVNULL)
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            title = icalendar.Calendar.from_ical(data).walk("VEVENT")[0]["SUMMARY"]
            save("khal/%s.ics" % title, data)


def khard_cards():
    with tempfile.TemporaryDirectory() as work:
        book = os.path.join(work, "book")
        os.makedirs(book)
        config = os.path.join(work, "khard.conf")
        with open(config, "w") as f:
            f.write("[addressbooks]\n[[book]]\npath = %s\n[general]\neditor = /bin/false\n"
                    "merge_editor = /bin/false\n[vcard]\n" % book)
        people = {
            "3.0": "First name : Dana\nLast name : Dorn\nBirthday : 1990-07-04\nOrganisation : Bakery\n"
                   "Phone :\n    cell : +49 170 555\nEmail :\n    work : dana@bakery.example\n"
                   "Note : Bakes rye, on Mondays\n",
            "4.0": "First name : Eli\nLast name : Engel\nEmail :\n    home : eli@example.net\n"
                   "Address :\n    home :\n        Street : Hauptstr. 5\n        Code : 10115\n"
                   "        City : Berlin\n        Country : Germany\n",
        }
        for version, template in people.items():
            entry = os.path.join(work, "in.yaml")
            with open(entry, "w") as f:
                f.write(template)
            subprocess.run(["khard", "-c", config, "new", "-a", "book", "-i", entry, "--vcard-version", version],
                           check=True, stdout=subprocess.DEVNULL)
        cards = b""
        for name in sorted(os.listdir(book)):
            with open(os.path.join(book, name), "rb") as f:
                cards += f.read()
        save("cards/khard.vcf", cards)


def abook_cards():
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "addressbook")
        with open(source, "w") as f:
            f.write("# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n"
                    "[0]\nname=Finn Fischer\nemail=finn@example.org,finn@work.example\n"
                    "address=Seeweg 2\ncity=Hamburg\nzip=20095\ncountry=Germany\n"
                    "mobile=+49 151 222\nnick=Finny\nnotes=Sails in summer\n\n")
        made = subprocess.run(["abook", "--convert", "--informat", "abook", "--infile", source,
                               "--outformat", "vcard"], check=True, capture_output=True)
        save("cards/abook.vcf", made.stdout)


def vobject_cards():
    card = vobject.vCard()
    card.add("fn").value = "Gia Gold"
    card.add("n").value = vobject.vcard.Name(family="Gold", given="Gia")
    card.add("email").value = "gia@example.org"
    photo = card.add("photo")
    photo.value = b"\x89PNG\r\n\x1a\n" + bytes(range(64))
    photo.encoding_param = "b"
    photo.type_param = "PNG"
    card.add("note").value = "Likes: bread, rye; sourdough\nSecond line"
    save("cards/vobject.vcf", card.serialize())


ZONES = ["Australia/Lord_Howe", "America/Santiago", "Europe/Berlin", "Europe/London", "Europe/Moscow",
         "Europe/Istanbul", "Europe/Lisbon", "Europe/Dublin", "Africa/Cairo", "Africa/Casablanca",
         "Asia/Tehran", "Asia/Jerusalem", "Asia/Kolkata", "Asia/Kathmandu", "Asia/Tokyo", "Asia/Shanghai",
         "Asia/Amman", "Asia/Beirut", "Australia/Sydney", "Australia/Adelaide", "Australia/Perth",
         "Pacific/Auckland", "Pacific/Chatham", "Pacific/Apia", "America/New_York", "America/Sao_Paulo",
         "America/Havana", "America/St_Johns", "America/Asuncion", "America/Mexico_City"]


def offset_runs(zone):
    """The zone's offsets from 1970 to 2037 as [wall-clock seconds, offset] at each change."""
    start = datetime(1970, 1, 1)
    end = datetime(2038, 1, 1)
    def offset(at):
        return int(zone.utcoffset(at).total_seconds())
    def seconds(at):
        return int((at - start).total_seconds())
    runs = [[0, offset(start)]]
    at = start
    # Week by week, then the hour of each change found by halving the week.
    while at < end:
        after = at + timedelta(days=7)
        if offset(after) != runs[-1][1]:
            low, high = at, after
            while high - low > timedelta(hours=1):
                middle = low + timedelta(hours=(high - low) // timedelta(hours=1) // 2)
                if offset(middle) == runs[-1][1]:
                    low = middle
                else:
                    high = middle
            runs.append([seconds(high), offset(high)])
        at = after
    return runs


def zones():
    text = ""
    runs = {}
    for name in ZONES:
        tzinfo = dateutil.tz.gettz(name)
        component = vobject.icalendar.TimezoneComponent(tzinfo=tzinfo)
        component.settzinfo(tzinfo, start=1970, end=2037)
        component.tzid.value = name
        written = component.serialize()
        text += written
        # tzical reads the same component, its X- lines left out.
        plain = "".join(line + "\n" for line in written.splitlines() if not line.startswith("X-"))
        # Before the first observance's start the two readers differ by design: tzical takes the
        # first standard observance's offset, we the offset that observance changes from.
        starts = [datetime.strptime(line[len("DTSTART:"):], "%Y%m%dT%H%M%S")
                  for line in plain.splitlines() if line.startswith("DTSTART:")]
        runs[name] = {"from": int((min(starts) - datetime(1970, 1, 1)).total_seconds()),
                      "runs": offset_runs(dateutil.tz.tzical(io.StringIO(plain)).get())}
    save("zones.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Pemrik tests//python3-vobject//EN\r\n" + text +
         "END:VCALENDAR\r\n")
    save("zone-offsets.json", json.dumps(runs))


calendar()
moved()
occurrences()
khal_calendar()
zones()
khard_cards()
abook_cards()
vobject_cards()
