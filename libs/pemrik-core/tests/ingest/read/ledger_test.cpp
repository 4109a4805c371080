/*
 * Checks the ledger, which files dated lines into one Markdown document and one JSON state file
 * per month. Entries are placed in a local month as they are added, so the zone must be set before
 * add() or add_day() is called. write() then merges those months with the stored state and applies
 * replacements and entries that give way. It returns the number of entries new to their month,
 * while the report counts documents, and the tests check the two apart.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using namespace ingest::ledger;
using filing::Report;
using std::chrono::year_month_day, std::chrono::year, std::chrono::month, std::chrono::day;

class LedgerTest : public DriveTest {
protected:
  // Two hours ahead of UTC all year.
  ScopedZone zone_{"XYZ-2"};
  VPath folder_ = path_of("/persona/bank");

  std::string document(const std::string& month) { return read_file(root() / "persona/bank" / (month + ".md")); }
  std::filesystem::path state(const std::string& name, const std::string& month) {
    return drive().state_dir() / (file_prefix(name) + month + ".json");
  }
  std::uint64_t write(Ledger ledger, filing::Report& report) {
    // A function that returns a value can't use ASSERT_TRUE, so a failed write goes on to the next
    // line. There 999 stands in for the count; it matches no count expected here, so the caller's
    // check fails too.
    auto written = std::move(ledger).write(drive(), folder_, "Spending", "Bank", report);
    EXPECT_TRUE(written) << written.error().message();
    return written.value_or(999);
  }
};

// Call this while the fixture's zone is set. The whole-day entry t2 is given local midnight, 22:00
// UTC on 30 April, and still belongs to May because the local date decides.
Ledger may_fixture() {
  Ledger ledger{.name = "abc"};
  ledger.add(utc(2024, 5, 1, 7, 30), "t1", "Coffee");
  ledger.add_day(year_month_day{year(2024), month(5), day(1)}, "t2", "Rent");
  ledger.add(utc(2024, 5, 2, 16, 5), "t3", "Cinema");
  return ledger;
}

TEST_F(LedgerTest, MonthDocumentAndStateHaveTheirExactForm) {
  filing::Report report;
  EXPECT_EQ(write(may_fixture(), report), 3u);
  // Rent has no clock time and comes before the timed lines of its day. Three entries are new, but
  // they make one document, so added is 1 further down.
  EXPECT_EQ(document("2024-05"),
            "---\nservice: \"Bank\"\nmonth: \"2024-05\"\nentries: 3\n---\n\n# Spending \u2014 May 2024\n\n"
            "## Wednesday 1 May\n\n- Rent\n- 09:30 \u00b7 Coffee\n\n## Thursday 2 May\n\n- 18:05 \u00b7 Cinema\n");
  // state() builds its paths with file_prefix() and would follow any change to it, so the prefix
  // is also compared with a literal here.
  EXPECT_EQ(file_prefix("abc"), "ledger abc e71fa2190541574b ");
  EXPECT_EQ(read_file(state("abc", "2024-05")),
            R"({"t1":{"at":1714548600,"line":"Coffee"},"t2":{"at":1714514400,"line":"Rent","day":true},)"
            R"("t3":{"at":1714665900,"line":"Cinema"}})");
  EXPECT_EQ(report.added, 1u);
  // The document carries the time of its last entry.
  EXPECT_EQ(mtime_of(root() / "persona/bank/2024-05.md"), 1714665900);
}

TEST_F(LedgerTest, EntriesAreFiledByLocalMonthAcrossTheYearBoundary) {
  Ledger ledger{.name = "card"};
  ledger.add(utc(2024, 12, 31, 10, 0), "a", "Lunch");
  ledger.add(utc(2024, 12, 31, 23, 30), "b", "Fireworks");  // 01:30 on 1 January locally
  ledger.add(utc(2024, 4, 30, 23, 30), "c", "Late taxi");  // 01:30 on 1 May locally
  filing::Report report;
  EXPECT_EQ(write(std::move(ledger), report), 3u);
  // One document for each of December, January and May, with one entry in each.
  EXPECT_EQ(report.added, 3u);
  EXPECT_NE(document("2024-12").find("## Tuesday 31 December\n\n- 12:00 \u00b7 Lunch\n"), std::string::npos);
  EXPECT_EQ(document("2024-12").find("Fireworks"), std::string::npos);
  EXPECT_NE(document("2025-01").find("# Spending \u2014 January 2025\n\n## Wednesday 1 January\n\n- 01:30 \u00b7 Fireworks\n"),
            std::string::npos);
  EXPECT_NE(document("2024-05").find("## Wednesday 1 May\n\n- 01:30 \u00b7 Late taxi\n"), std::string::npos);
}

TEST_F(LedgerTest, RunsMergeAndARepeatedRunChangesNothing) {
  filing::Report first;
  write(may_fixture(), first);
  const auto after_first = snapshot(root());

  filing::Report again;
  EXPECT_EQ(write(may_fixture(), again), 0u);
  EXPECT_EQ(again.unchanged, 1u);
  EXPECT_EQ(again.added + again.updated, 0u);
  EXPECT_EQ(snapshot(root()), after_first);

  // A shorter export with one changed line and one new entry keeps the older entries.
  Ledger shorter{.name = "abc"};
  shorter.add(utc(2024, 5, 2, 16, 5), "t3", "Cinema with Ann");
  shorter.add(utc(2024, 6, 3, 8, 0), "t4", "Bakery");
  filing::Report third;
  // t4 is the one new key. The changed text of t3 is not counted as new but shows up as an updated
  // document for May, while t1 and t2 remain although this export lacks them.
  EXPECT_EQ(write(std::move(shorter), third), 1u);
  EXPECT_EQ(third.updated, 1u);
  EXPECT_EQ(third.added, 1u);
  const auto may = document("2024-05");
  EXPECT_NE(may.find("entries: 3\n"), std::string::npos);
  EXPECT_NE(may.find("- Rent\n- 09:30 \u00b7 Coffee\n"), std::string::npos);
  EXPECT_NE(may.find("- 18:05 \u00b7 Cinema with Ann\n"), std::string::npos);
  EXPECT_NE(document("2024-06").find("## Monday 3 June\n\n- 10:00 \u00b7 Bakery\n"), std::string::npos);
}

TEST_F(LedgerTest, ReplacementsRemoveOlderKeys) {
  Ledger first{.name = "plays"};
  first.add(utc(2024, 5, 10, 8), "k1", "old");
  first.add(utc(2024, 5, 10, 9), "p:a", "one level");
  first.add(utc(2024, 5, 10, 9), "p:a:b", "two levels");
  first.add(utc(2024, 5, 10, 9), "p:k2", "itself");
  filing::Report report;
  write(std::move(first), report);

  Ledger second{.name = "plays"};
  // Each replacement pairs a time with a key prefix, and the time tells which month to search. The
  // new entry is in June while k1 is removed from May.
  second.add_replacing(utc(2024, 6, 1, 8), "k2", "new", {{utc(2024, 5, 10, 8), "k1"}});
  // "p:" ends in punctuation and so reaches one level down: p:a goes and p:a:b stays. The entry's
  // own key p:k2 also matches, but it must not remove itself. It was in May before, so the count
  // of 1 is for k2 alone.
  second.add_replacing(utc(2024, 5, 11, 8), "p:k2", "itself again", {{utc(2024, 5, 10, 8), "p:"}});
  EXPECT_EQ(write(std::move(second), report), 1u);
  const auto may = document("2024-05");
  EXPECT_EQ(may.find("old"), std::string::npos);
  EXPECT_EQ(may.find("one level"), std::string::npos);
  EXPECT_NE(may.find("two levels"), std::string::npos);
  EXPECT_NE(may.find("itself again"), std::string::npos);
  EXPECT_NE(document("2024-06").find("new"), std::string::npos);
}

TEST_F(LedgerTest, EntriesIfNewGiveWayToWhatIsThere) {
  Ledger first{.name = "likes"};
  first.add(utc(2024, 5, 1, 8), "spotify:track:42", "liked");
  filing::Report report;
  write(std::move(first), report);
  const auto before = snapshot(root());

  Ledger second{.name = "likes"};
  // The key is already stored, so neither the later time nor the new text is taken.
  second.add_if_new(utc(2024, 5, 2, 8), "spotify:track:42", "again", {});
  // played:42 itself is new, but the stored spotify:track:42 matches the prefix in the month of 1
  // May, and that is enough to hold it back.
  second.add_if_new(utc(2024, 5, 2, 8), "played:42", "played", {{utc(2024, 5, 1, 8), "spotify:track:"}});
  EXPECT_EQ(write(std::move(second), report), 0u);
  EXPECT_EQ(snapshot(root()), before);

  // Two entries of one run that each match the other's prefix are both filed.
  Ledger third{.name = "likes"};
  // The check is made against what earlier runs stored. If it also saw entries of the same run,
  // the outcome would depend on their order and one of these would be lost.
  third.add_if_new(utc(2024, 7, 1, 8), "x:1", "first", {{utc(2024, 7, 1, 8), "y:"}});
  third.add_if_new(utc(2024, 7, 1, 9), "y:1", "second", {{utc(2024, 7, 1, 8), "x:"}});
  EXPECT_EQ(write(std::move(third), report), 2u);
}

TEST_F(LedgerTest, OlderStateFilesAreTakenOver) {
  const auto old = drive().state_dir() / "ledger abc 2024-05.json";
  write_file(old, R"({"t0":[1714548000,"From before"]})");
  filing::Report report;
  Ledger ledger{.name = "abc"};
  ledger.add(utc(2024, 6, 1, 8), "t9", "June");
  write(std::move(ledger), report);
  EXPECT_FALSE(std::filesystem::exists(old));
  // The run adds to June alone, yet May's older file is taken over as well. Its bytes stay the
  // same, with the entry still in the array form, which parse_month() reads just like the object
  // form.
  EXPECT_EQ(read_file(state("abc", "2024-05")), R"({"t0":[1714548000,"From before"]})");

  // With both files there, the older one goes and the month is written again from the newer.
  write_file(old, R"({"zz":[1,"stale"]})");
  Ledger again{.name = "abc"};
  write(std::move(again), report);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_NE(document("2024-05").find("From before"), std::string::npos);
  EXPECT_EQ(document("2024-05").find("stale"), std::string::npos);
}

TEST_F(LedgerTest, RelocatingLedgersKeepAKeyInOneMonth) {
  filing::Report report;
  Ledger first{.name = "calendar", .relocate = true};
  first.add(utc(2024, 5, 20, 8), "event", "Dentist");
  write(std::move(first), report);
  Ledger moved{.name = "calendar", .relocate = true};
  moved.add(utc(2024, 6, 3, 8), "event", "Dentist, moved");
  // The key is new to June, so it counts as 1, and with relocate set it is taken out of May. May's
  // document stays with no entries instead of being deleted.
  EXPECT_EQ(write(std::move(moved), report), 1u);
  EXPECT_NE(document("2024-05").find("entries: 0\n"), std::string::npos);
  EXPECT_EQ(document("2024-05").find("Dentist"), std::string::npos);
  EXPECT_NE(document("2024-06").find("Dentist, moved"), std::string::npos);
}

TEST_F(LedgerTest, ADamagedStateFileStopsTheWriteAndStays) {
  write_file(state("abc", "2024-05"), "{not json");
  filing::Report report;
  // write() is called directly because the fixture's helper expects success. A failure must leave
  // both the state file and the documents untouched, so the unreadable content is still there
  // afterwards.
  auto written = may_fixture().write(drive(), folder_, "Spending", "Bank", report);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<error::Import>());
  EXPECT_NE(written.error().message().find("can't be read"), std::string::npos) << written.error().message();
  EXPECT_EQ(read_file(state("abc", "2024-05")), "{not json");
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/bank/2024-05.md"));
}

TEST_F(LedgerTest, WholeDaysAndMidnight) {
  ScopedZone brazil("America/Sao_Paulo");
  Ledger ledger{.name = "days"};
  // Clocks jumped from 00:00 to 01:00 on 4 November 2018 there.
  ledger.add_day(year_month_day{year(2018), month(11), day(4)}, "d", "No midnight");
  // With no local midnight on that date, the time falls back to midnight UTC. That is still 3
  // November in São Paulo, so the month has to come from the date given and not from this time.
  EXPECT_EQ(ledger.months["2018-11"]["d"].at, utc(2018, 11, 4).time_since_epoch().count());
  ScopedZone plus_two("XYZ-2");
  Ledger same_day{.name = "days2"};
  same_day.add(utc(2024, 4, 30, 22, 0), "timed", "At midnight");
  same_day.add_day(year_month_day{year(2024), month(5), day(1)}, "whole", "All day");
  // Both entries have the same time, 22:00 UTC on 30 April. The whole-day one goes first although
  // it was added second and its key sorts after "timed".
  EXPECT_EQ(month_body(same_day.months["2024-05"]), "## Wednesday 1 May\n\n- All day\n- 00:00 \u00b7 At midnight\n");
}

TEST(LedgerKeys, PrefixesMatchOneLevelAfterPunctuation) {
  Month month;
  for (const auto* key : {"spotify:track:42", "spotify:track:42:b", "trip", "trip2", "trip:x", "tr"})
    month[key] = Entry{};
  // After punctuation the rest of the key may hold one more level, so the key ending in ":42:b" is
  // left out. "trip" ends in a letter and works as a plain prefix, which lets in trip2 and trip:x.
  EXPECT_EQ(starting_with(month, "spotify:track:"), std::vector<std::string>{"spotify:track:42"});
  EXPECT_EQ(starting_with(month, "trip"), (std::vector<std::string>{"trip", "trip2", "trip:x"}));
  EXPECT_EQ(starting_with(month, "").size(), 6u);
}

TEST(LedgerKeys, MonthTitles) {
  // A month outside 1 to 12 gives the key back as it is. A missing month counts as January, and a
  // year that can't be read as 1970.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-05", "May 2024"}, {"2024-13", "2024-13"}, {"2024-00", "2024-00"}, {"2024", "January 2024"},
      {"abc-02", "February 1970"}};
  for (const auto& [key, title] : cases) EXPECT_EQ(month_title(key), title) << key;
}

TEST(LedgerKeys, StateFilesReadBackOrRefuse) {
  // Both stored forms are read: an object, where unknown fields such as extra are ignored, and an
  // array of time, line and an optional day flag. Writing always gives the object form, with day
  // present when true.
  auto read = parse_month(R"({"a":{"at":5,"line":"x","extra":1},"b":[6,"y",true]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("a"), (Entry{5, "x", false}));
  EXPECT_EQ(read->at("b"), (Entry{6, "y", true}));
  EXPECT_EQ(month_json(*read), R"({"a":{"at":5,"line":"x"},"b":{"at":6,"line":"y","day":true}})");
  // A wrong type is refused and not converted: the time must be a whole number,
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and the third array item
  // must be a boolean, so 1 is not enough.
  for (const auto* bad : {"[]", R"({"a":{"line":"x"}})", R"({"a":{"at":"5","line":"x"}})", "nope",
                          R"({"a":[1.5,"x"]})", R"({"a":[9223372036854775808,"x"]})", R"({"a":[1,"x",1]})"})
    EXPECT_FALSE(parse_month(bad)) << bad;

  // Byte for byte what the JSON library writes, so state files written before stay unchanged;
  // broken UTF-8 is mended the library's way.
  const Month odd{{"k\"\\\x01", Entry{-7, "a\b\f\n\r\t\x1f\x7f \xc3\xa9 /", true}},
                  {"broken", Entry{1, "x\xff\xc3y", false}}};
  nlohmann::ordered_json tree = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : odd) {
    tree[key]["at"] = entry.at;
    tree[key]["line"] = entry.line;
    if (entry.day) tree[key]["day"] = true;
  }
  EXPECT_EQ(month_json(odd), tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const auto back = parse_month(month_json(odd));
  ASSERT_TRUE(back);
  // The entry "broken" is not compared, since its text comes back with replacement characters and
  // no longer equals the original.
  EXPECT_EQ(back->at("k\"\\\x01"), odd.at("k\"\\\x01"));
}

}  // namespace
}  // namespace pemrik_core::testing
