// The calendar export the import benchmarks read, as Google writes it: its PRODID and name, a
// Berlin zone spelled out year by year from 1970 to 2037, folded attendee lines, descriptions
// with escapes, alarms, weekly series with moved occurrences, whole days and times in UTC.
#pragma once

#include "support.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace bench_calendar {

// Content lines folded at 75 bytes as RFC 5545 asks, each ended by CR LF.
inline void put(std::string& out, const std::string& line) {
  // A continuation line starts with a space that counts towards the 75 bytes, so pieces after the
  // first hold 74. A line of 160 bytes goes out as 75, 74 and 11; one of exactly 75 stays whole.
  std::size_t at = 0, width = 75;
  while (line.size() - at > width) {
    out.append(line, at, width);
    out += "\r\n ";
    at += width;
    width = 74;
  }
  out.append(line, at, std::string::npos);
  out += "\r\n";
}

// Draws one vocabulary word per count, repeats allowed, and joins them with single spaces; a count
// of 0 gives an empty text. The vocabulary must not be empty, since its size is the divisor.
inline std::string words(std::mt19937& random, int count) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += vocabulary[random() % vocabulary.size()];
  }
  return out;
}

// Berlin's zone as some calendar apps write it: one observance per change, 1970 to 2037.
inline std::string full_zone() {
  using namespace std::chrono;
  std::string out;
  put(out, "BEGIN:VTIMEZONE");
  put(out, "TZID:Europe/Berlin");
  put(out, "X-LIC-LOCATION:Europe/Berlin");
  for (int y = 1970; y <= 2037; ++y) {
    const auto last_sunday = [&](unsigned m) {
      // For 2024 this gives 20240331 for March and 20241027 for October.
      const year_month_day day{sys_days{year{y} / month{m} / Sunday[last]}};
      return fmt::format("{:04}{:02}{:02}", y, static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    };
    put(out, "BEGIN:DAYLIGHT");
    put(out, "TZOFFSETFROM:+0100");
    put(out, "TZOFFSETTO:+0200");
    put(out, "TZNAME:CEST");
    // The start is in the local time before the change: 02:00 at +0100 here and 03:00 at +0200
    // below are both 01:00 UTC.
    put(out, "DTSTART:" + last_sunday(3) + "T020000");
    put(out, "END:DAYLIGHT");
    put(out, "BEGIN:STANDARD");
    put(out, "TZOFFSETFROM:+0200");
    put(out, "TZOFFSETTO:+0100");
    put(out, "TZNAME:CET");
    put(out, "DTSTART:" + last_sunday(10) + "T030000");
    put(out, "END:STANDARD");
  }
  put(out, "END:VTIMEZONE");
  return out;
}

// Formats the clock time as it stands, without converting zones; the caller says what it means by
// adding a Z or a TZID.
inline std::string stamp(std::chrono::sys_seconds at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// Writes the calendar of `events` events to the file; answers the VEVENTs written, moved
// occurrences included.
inline int write(const std::filesystem::path& file, int events) {
  using namespace std::chrono;
  // The fixed seed repeats the same draws on each run. Adding or moving a draw changes everything
  // generated after it.
  std::mt19937 random(11);
  std::string out;
  put(out, "BEGIN:VCALENDAR");
  put(out, "PRODID:-//Google Inc//Google Calendar 70.9054//EN");
  put(out, "VERSION:2.0");
  put(out, "CALSCALE:GREGORIAN");
  put(out, "METHOD:PUBLISH");
  put(out, "X-WR-CALNAME:Bench");
  put(out, "X-WR-TIMEZONE:Europe/Berlin");
  // Already folded and ended line by line, so it is appended directly and not through put.
  out += full_zone();
  const sys_seconds first = sys_days{year{2015} / 1 / 1};
  // Spread over ten years, on the quarter hour, in Berlin's local time.
  const auto span = duration_cast<seconds>(days{3650}).count() / 900;
  int components = 0;
  for (int i = 0; i < events; ++i) {
    // One of 350,400 quarter hours: a draw of 100 is 25 hours in, 2015-01-02 01:00.
    const sys_seconds local = first + seconds{static_cast<long>(random() % span) * 900};
    // The random part is always eight hex digits, so the event's number in front keeps each UID
    // unique.
    const std::string uid = fmt::format("{:x}{:08x}@google.com", i, static_cast<unsigned>(random()));
    // Of 20 kinds, 0 and 1 are whole days, 2 and 3 are in UTC, 4 and 5 are weekly series, and the
    // rest are single events in Berlin time.
    const int kind = static_cast<int>(random() % 20);
    // Leaves the VEVENT open for more lines, so the caller must end it. A moved occurrence reuses
    // it to get the UID of its series.
    const auto begin_event = [&](const std::string& start, const std::string& end) {
      put(out, "BEGIN:VEVENT");
      put(out, start);
      put(out, end);
      put(out, "DTSTAMP:20241201T120000Z");
      put(out, "UID:" + uid);
    };
    std::string start, end;
    if (kind < 2) {  // a whole day
      start = "DTSTART;VALUE=DATE:" + stamp(local).substr(0, 8);
      // A whole day's DTEND is exclusive: 20200310 to 20200311 is one day.
      end = "DTEND;VALUE=DATE:" + stamp(local + days{1 + static_cast<int>(random() % 3)}).substr(0, 8);
    } else if (kind < 4) {  // in UTC
      start = "DTSTART:" + stamp(local) + "Z";
      end = "DTEND:" + stamp(local + minutes{30 + 30 * static_cast<int>(random() % 4)}) + "Z";
    } else {
      start = "DTSTART;TZID=Europe/Berlin:" + stamp(local);
      end = "DTEND;TZID=Europe/Berlin:" + stamp(local + minutes{30 + 30 * static_cast<int>(random() % 4)});
    }
    begin_event(start, end);
    const bool series = kind >= 4 && kind < 6;
    if (series) put(out, "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE");
    put(out, "CREATED:20140101T000000Z");
    // The doubled backslashes put the two-character escapes for a comma and a line break into the
    // file.
    put(out, "DESCRIPTION:" + words(random, 5 + static_cast<int>(random() % 30)) + "\\, " +
                 words(random, 3) + "\\n" + words(random, 10));
    put(out, "LAST-MODIFIED:20241130T100000Z");
    if (random() % 3 == 0) put(out, "LOCATION:" + words(random, 3) + "\\, Berlin");
    put(out, "SEQUENCE:0");
    put(out, "STATUS:CONFIRMED");
    put(out, "SUMMARY:" + words(random, 2 + static_cast<int>(random() % 4)));
    put(out, "TRANSP:OPAQUE");
    if (random() % 2 == 0) {
      put(out, "ORGANIZER;CN=Person " + std::to_string(random() % 300) + ":mailto:person" +
                   std::to_string(random() % 300) + "@example.com");
      for (int k = 0, n = 1 + static_cast<int>(random() % 4); k < n; ++k) {
        // One draw serves both name and address, so the two agree.
        const auto who = random() % 300;
        put(out, fmt::format("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT={};CN=Person {};"
                             "X-NUM-GUESTS=0:mailto:person{}@example.com",
                             k == 0 ? "ACCEPTED" : "NEEDS-ACTION", who, who));
      }
    }
    if (random() % 4 == 0) {
      put(out, "BEGIN:VALARM");
      put(out, "ACTION:DISPLAY");
      put(out, "DESCRIPTION:This is an event reminder");
      put(out, "TRIGGER:-P0DT0H10M0S");
      put(out, "END:VALARM");
    }
    put(out, "END:VEVENT");
    ++components;
    if (series) {  // its third occurrence moved an hour later
      const auto moved = local + days{7};
      begin_event("DTSTART;TZID=Europe/Berlin:" + stamp(moved + hours{1}),
                  "DTEND;TZID=Europe/Berlin:" + stamp(moved + hours{2}));
      // Names the occurrence by its original start: a series from 20200106T100000 gets
      // 20200113T100000 here and 20200113T110000 as DTSTART.
      put(out, "RECURRENCE-ID;TZID=Europe/Berlin:" + stamp(moved));
      put(out, "SUMMARY:moved " + words(random, 2));
      put(out, "END:VEVENT");
      // The import benchmark compares this total with the VEVENTs its peers parse, so each one
      // written must be counted.
      ++components;
    }
  }
  put(out, "END:VCALENDAR");
  // The temporary stream closes at the end of this statement, so the caller can take the file's
  // size right after the return.
  std::ofstream(file, std::ios::binary) << out;
  return components;
}

}  // namespace bench_calendar
