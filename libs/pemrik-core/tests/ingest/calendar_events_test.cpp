/*
 * Checks how calendar events turn into ledger lines and how a whole calendar pick is filed. The
 * EventLines tests pass short texts through calendar_lines to event_entry and its helpers, then
 * compare the exact line, key or name. The CalendarImport tests zip made-up .ics files, send them
 * through connectors::import and look at the month files below persona/calendar, sorted by account
 * and calendar name. Printed clock times and days depend on the local zone, so a test that
 * compares them holds a ScopedZone of UTC0 until it ends.
 */
#include "pemrik_core/ingest/calendar_events.hpp"

#include "calendar_lines.hpp"
#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::calendar;

std::vector<Line> event(std::string_view text) { return testing::calendar_lines(text); }

// An event that gives no entry reads as "(none)", so refused events can sit in the same table as
// the others.
std::string line_of(std::string_view text) {
  const auto entry = event_entry(event(text), {});
  return entry ? entry->line : "(none)";
}

TEST(EventLines, PiecesInTheirOrder) {
  const ScopedZone zone{"UTC0"};
  // Sixteen guests are one more than the line names: P1 to P15 are written out and P16 becomes
  // "and 1 more".
  std::string many = "DTSTART:20240501T090000Z\nSUMMARY:Big";
  for (int i = 1; i <= 16; ++i) many += fmt::format("\nATTENDEE;CN=P{}:mailto:p{}@x.org", i, i);
  // A DTEND that is a plain date is the day after the last one: 2 May to 3 May is a single day
  // with no "until", and 2 May to 5 May runs until Saturday 4 May. DURATION:P2D from 2 May
  // likewise ends on Friday 3 May. A timed end shows only the clock when it falls on the starting
  // day, else the day too. In the long Sync case the room is not listed as a guest, the two Ana
  // Lees become one once spaces are collapsed, and a guest without CN goes by address. Tags are
  // cut from descriptions, but a lone ">" and an unclosed "<b" stay.
  const std::pair<std::string, std::string> cases[] = {
      {"SUMMARY:Party\nDTSTART;VALUE=DATE:20240502\nDTEND;VALUE=DATE:20240503", "**Party** · all day"},
      {"SUMMARY:Party\nDTSTART;VALUE=DATE:20240502\nDTEND;VALUE=DATE:20240505", "**Party** · all day, until Saturday 4 May"},
      {"DTSTART:20240502\nDURATION:P2D", "**(no title)** · all day, until Friday 3 May"},
      {"SUMMARY:Call\nDTSTART:20240501T090000Z\nDTEND:20240501T103000Z", "**Call** (until 10:30)"},
      {"SUMMARY:Trip\nDTSTART:20240501T090000Z\nDURATION:P2D", "**Trip** (until Fri 3 May 09:00)"},
      {"SUMMARY:A\nDTSTART:20240501T090000Z\nSTATUS:cancelled", "**A** · cancelled"},
      {"SUMMARY:A\nDTSTART:20240501T090000Z\nSTATUS:CANCELLED\nRECURRENCE-ID:20240501T090000Z",
       "**A** · this occurrence cancelled"},
      {"SUMMARY:A\nDTSTART:20240501T090000Z\nSTATUS:TENTATIVE\nRECURRENCE-ID:20240501T090000Z", "**A** · tentative"},
      {"SUMMARY:A\nDTSTART:20240501T090000Z\nRECURRENCE-ID:20240501T090000Z", "**A** · changed occurrence"},
      {many, "**Big** · with P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15 and 1 more"},
      {"SUMMARY:Sync\\, weekly\nDTSTART:20240501T090000Z\nLOCATION:Room\\n 4\n"
       "ATTENDEE;CUTYPE=ROOM;CN=Room 4:mailto:r@x.org\nATTENDEE;PARTSTAT=DECLINED:mailto:Bo@X.org\n"
       "ATTENDEE;CN=\"Ana  Lee\":mailto:ana@x.org\nATTENDEE;CN=Ana Lee:mailto:other@x.org\n"
       "ORGANIZER;CN=Cy:mailto:cy@x.org\nRRULE:FREQ=WEEKLY;BYDAY=MO\nDESCRIPTION:Line one\\nline two",
       "**Sync, weekly** · at Room 4 · with Bo@X.org (declined), Ana Lee · organised by Cy · repeats weekly on Monday"
       " — Line one line two"},
      {"DTSTART:20240501T090000Z\nORGANIZER:mailto:abc@group.calendar.google.com\n"
       "DESCRIPTION:<p>Hi&amp;bye</p><br>x > y\\n<b",
       "**(no title)** — Hi&bye x > y <b"},
      {"SUMMARY:No start", "(none)"},
      {"SUMMARY:Bad start\nDTSTART:2024-05-01", "(none)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(line_of(text), expected) << text;
}

// The key decides whether two events are the same entry. A one-off event uses its bare UID, while
// a series or a changed occurrence adds "|" and the start in Unix seconds.
TEST(EventLines, KeysTellOccurrencesApart) {
  const ScopedZone zone{"UTC0"};
  // The entry is dereferenced unchecked, so each text given to this helper must have a start that
  // reads.
  const auto key = [](std::string_view text) { return event_entry(event(text), {})->key; };
  const auto start = "DTSTART:20240501T090000Z\n";
  EXPECT_EQ(key(std::string(start) + "SUMMARY:A"), key(std::string(start) + "SUMMARY:A"));
  EXPECT_NE(key(std::string(start) + "SUMMARY:A"), key(std::string(start) + "SUMMARY:B"));
  // Without a UID the key depends on the content: equal events get equal keys, and another summary
  // gives another key.
  EXPECT_TRUE(key(std::string(start) + "SUMMARY:A").starts_with("no id "));
  EXPECT_EQ(key(std::string(start) + "UID:u1"), "u1");
  EXPECT_EQ(key(std::string(start) + "UID:u1\nRRULE:FREQ=DAILY"), "u1|1714554000");
  // The moved occurrence is keyed by RECURRENCE-ID (1 May 09:00 UTC, 1714554000), not by its new
  // DTSTART on 2 May. That is the key the daily series above gets from its own start, so an
  // override of the first occurrence lands on the series' entry.
  EXPECT_EQ(key("DTSTART:20240502T090000Z\nUID:u1\nRECURRENCE-ID:20240501T090000Z"), "u1|1714554000");
  // A date alone counts from midnight: 1 May 2024 00:00 UTC is 1714521600. A RECURRENCE-ID that
  // does not read as a time goes into the key as written, as "soon" does below.
  EXPECT_EQ(key("DTSTART:20240502\nUID:u1\nRECURRENCE-ID;VALUE=DATE:20240501"), "u1|1714521600");
  EXPECT_EQ(key("DTSTART:20240502\nUID:u1\nRECURRENCE-ID:soon"), "u1|soon");
}

TEST(EventLines, PeopleAndCalendarNames) {
  // Spaces inside and around a name are tidied, "mailto:" is cut in either letter case, and a
  // blank value names nobody.
  EXPECT_EQ(person(*parse_line("ATTENDEE;CN=\" Ana   Lee \":mailto:a@x.org")), "Ana Lee");
  EXPECT_EQ(person(*parse_line("ORGANIZER:MAILTO:a@x.org")), "a@x.org");
  EXPECT_EQ(person(*parse_line("ORGANIZER: ")), std::nullopt);
  // An address is trimmed and lower-cased. It needs one "@" with text before it and a dot inside
  // the domain, not at its end, and it may hold no space. Google's group calendar addresses are
  // refused because they stand for a calendar, not a person.
  const std::pair<const char*, std::optional<std::string>> addresses[] = {
      {" Ana@Example.ORG ", "ana@example.org"}, {"@x.org", {}},           {"a@@x.org", {}},
      {"a@x", {}},                              {"a@x.org.", {}},         {"a b@x.org", {}},
      {"team@group.calendar.google.com", {}},   {"Team", {}},
  };
  for (const auto& [text, expected] : addresses) EXPECT_EQ(person_address(text), expected) << text;
  const auto ledger = history("work", "me", "Team");
  // The parts are joined with the control character 0x1f. Joined with spaces, as in the older
  // name, "a b" plus "c" would read the same as "a" plus "b c". The older name stays listed beside
  // the new one.
  EXPECT_EQ(ledger.name, "calendar\x1fwork\x1fme\x1fTeam");
  EXPECT_EQ(ledger.older_names, std::vector<std::string>{"calendar work me Team"});
  EXPECT_TRUE(ledger.relocate);
}

// Gives each test a drive and a scratch folder for its picks. run() does a full import and month()
// reads back one written month file by its path below persona/calendar.
class CalendarImport : public DriveTest {
protected:
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members,
                             std::optional<std::string> account = std::nullopt) {
    // The counter gives every run in a test its own zip, so a later import never overwrites an
    // earlier pick.
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "calendar", file, filing::Target{"persona", std::move(account)});
  }
  std::string month(std::string_view path) const { return read_file(root() / "persona/calendar" / path); }
  TempFolder picks_;
  int count_ = 0;
};

// The body and head must bring their own closing CRLF, since nothing is added between the parts.
// The PRODID is what marks these files as Google's, which the owner test below relies on.
std::string ics(std::string_view body, std::string_view head = "") {
  return fmt::format("BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n{}{}END:VCALENDAR\r\n",
                     head, body);
}

// Berlin's clock as a calendar file spells it out: +0200 from the last Sunday of March and +0100
// from the last Sunday of October. It goes in as the head, before the events that name the TZID.
const char* kBerlin =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

TEST_F(CalendarImport, TakeoutCalendarsBecomeMonthLedgersUnderTheOwnersAddress) {
  const ScopedZone zone{"UTC0"};
  // Of the four events, the one without a start is skipped and the two with UID s1 share a key,
  // because the override's RECURRENCE-ID equals the series' start. That leaves Stand-up and
  // Holiday. The text ends with one END:VEVENT too many, which must not stop the import.
  const auto team = ics(
      "BEGIN:VEVENT\r\nUID:s1\r\nDTSTART;TZID=Europe/Berlin:20240506T090000\r\nDTEND;TZID=Europe/Berlin:2024050"
      "6T093000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:Stand-up\r\nBEGIN:VALARM\r\nDESCRIPTION:Alarm text\r\n"
      "END:VALARM\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:s1\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240506T090000\r\nDTSTART;TZID=Europe/Berlin:"
      "20240506T100000\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:d1\r\nDTSTART;VALUE=DATE:20240601\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:No start\r\nEND:VEVENT\r\nEND:VEVENT\r\n",
      std::string("X-WR-CALNAME:Team\r\n") + kBerlin);
  // The file named after an address tells whose calendars these are, though it holds no events and
  // its extension is in capitals. The text file and the __MACOSX entry are passed over without a
  // warning, while an .ics that is no calendar is reported and the rest still comes in.
  auto report = run({{"Takeout/Calendar/Team.ics", team},
                     {"Takeout/Calendar/ana@example.org.ICS", ics("")},
                     {"Takeout/Calendar/notes.txt", "BEGIN:VEVENT"},
                     {"Takeout/Calendar/broken.ics", "hello"},
                     {"__MACOSX/Takeout/Calendar/._Team.ics", "x"}});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->warnings, (std::vector<std::string>{"broken.ics: not a calendar file",
                                                       "Team: 1 events without a start date were skipped"}));
  EXPECT_EQ(report->added, 2u);
  const auto may = month("ana@example.org/Team/2024-05.md");
  // The changed occurrence took the place of the series' line. It starts at 10:00 in Berlin, which
  // is +0200 in May, so it reads 08:00 in UTC.
  EXPECT_NE(may.find("# Team — May 2024\n\n## Monday 6 May\n\n- 08:00 · **Stand-up** · changed occurrence\n"),
            std::string::npos)
      << may;
  // Text inside a VALARM belongs to the alarm and must not become the event's description.
  EXPECT_EQ(may.find("Alarm"), std::string::npos);
  EXPECT_NE(month("ana@example.org/Team/2024-06.md").find("## Saturday 1 June\n\n- **Holiday** · all day\n"),
            std::string::npos);

  // Importing the same events again must change nothing, neither the counts nor a single file.
  const auto before = snapshot(root());
  auto again = run({{"Takeout/Calendar/Team.ics", team}, {"Takeout/Calendar/ana@example.org.ics", ics("")}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->added + again->updated, 0u);
  EXPECT_EQ(snapshot(root()), before);

  // A named account is used as it is.
  ASSERT_TRUE(run({{"Team.ics", team}}, "  work "));
  // The spaces around "  work " are trimmed before it becomes a folder name, and it goes before
  // the address that the events or file names might suggest.
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/calendar/work/Team/2024-05.md"));
}

TEST_F(CalendarImport, OwnerFromInvitationsOrTheGoogleConnectionElseMe) {
  const ScopedZone zone{"UTC0"};
  // The organiser is also listed as a guest, so each invitation holds two addresses and only a
  // second one can show which of them is the owner's.
  const auto invite = [](std::string_view uid, std::string_view organiser) {
    return fmt::format("BEGIN:VEVENT\r\nUID:{}\r\nDTSTART:20240501T090000Z\r\nORGANIZER:mailto:{}\r\n"
                       "ATTENDEE;PARTSTAT=ACCEPTED:mailto:Owner@x.org\r\nATTENDEE:mailto:{}\r\nEND:VEVENT\r\n",
                       uid, organiser, organiser);
  };
  ASSERT_TRUE(run({{"Work.ics", ics(invite("a", "boss@x.org") + invite("b", "peer@x.org"))}}));
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/calendar/owner@x.org/Work/2024-05.md"));

  // One invitation is not enough; a Google calendar takes the one Google connection's account.
  ASSERT_TRUE(run({{"Solo.ics", ics(invite("c", "boss@x.org"))}}));
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/calendar/me/Solo/2024-05.md"));
  ASSERT_TRUE(drive().edit_config([](config::Config& settings) -> Status {
    settings.connection.push_back(config::Connection{"google", "Linked@X.org", "persona", {"calendar"}, {}, {}, {}, {}});
    return {};
  }));
  // The same pick now goes to the linked account, whose capitals are kept in the folder name,
  // unlike an address found in invitations.
  ASSERT_TRUE(run({{"Solo.ics", ics(invite("c", "boss@x.org"))}}));
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/calendar/Linked@X.org/Solo/2024-05.md"));
}

TEST_F(CalendarImport, PicksWithoutACalendarAreRefusedAndWriteNothing) {
  ASSERT_TRUE(run({{"Work.ics", ics("")}}));  // the drive's own files exist before the bad picks
  const auto before = snapshot(root());
  // The first pick has the calendar header but not the .ics extension, the second the extension
  // but not the header. Each fails alone, whereas a bad .ics beside a good one only gives a
  // warning.
  for (const auto& members : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"notes.txt", "BEGIN:VCALENDAR"}}, {{"fake.ics", "just text"}}}) {
    auto refused = run(members);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "this doesn't look like a calendar export: pick the .ics file (or the .zip of them) your calendar app "
              "exported");
  }
  EXPECT_EQ(snapshot(root()), before);
}

}  // namespace
}  // namespace pemrik_core::testing
