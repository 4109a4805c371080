/*
 * Checks how chat messages become one Markdown document and one JSON state file per year, and how
 * attachments and chat folders get their names. Messages are pushed into a ChatLog, which write()
 * uses up; it merges them with the year's stored state and renders the document from the result.
 * Several tests run a second log under the same name against the same drive, so what they compare
 * is the effect of the stored state. The report counts documents, not messages.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using namespace ingest::day_logs;
using filing::Report;

// Seconds east of UTC, the same offset as the fixture's zone "XYZ-2": POSIX zone strings count
// hours west, so the minus sign means ahead. Change the two together, or a message's own offset
// and the local zone would disagree.
constexpr std::int32_t kPlusTwo = 7200;

class DayLog : public DriveTest {
protected:
  ScopedZone zone_{"XYZ-2"};
  VPath folder_ = path_of("/persona/WhatsApp/me/Family");

  std::string year_file(int year) { return read_file(root() / "persona/WhatsApp/me/Family" / (std::to_string(year) + ".md")); }
  // Takes the log by value because ChatLog::write() is called on an rvalue, so each run needs a
  // fresh log. ASSERT_TRUE leaves just this helper; the calling test still goes on to its own
  // checks after a failed write.
  void write(ChatLog log, filing::Report& report) {
    auto written = std::move(log).write(drive(), folder_, "Family", "WhatsApp", "group", report);
    ASSERT_TRUE(written) << written.error().message();
  }
};

// The first two messages share one second and are pushed in the wrong order, so their sequence
// numbers 2 and 1 have to settle it. The last two are sent at 22:30 and 22:31 UTC on 31 December,
// which is 00:30 and 00:31 on 1 January two hours ahead, so one log yields two years.
ChatLog new_year_chat() {
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows,
  // and the f and a of "family" are hex digits.
  ChatLog log("whatsapp\x1fme\x1f""family");
  log.push(utc(2024, 12, 31, 20), kPlusTwo, 2, "m1", "Ann", "  Happy almost\r\n\n   new year  \n", false);
  log.push(utc(2024, 12, 31, 20), kPlusTwo, 1, "m0", "Bob", "First", false);
  log.push(utc(2024, 12, 31, 22, 30), kPlusTwo, 3, "m2", "Ann", "Cheers!", false);
  log.push(utc(2024, 12, 31, 22, 31), kPlusTwo, 4, "m3", "", "Bob  joined\nthe   group", false);
  return log;
}

TEST_F(DayLog, YearDocumentsHaveTheirExactForm) {
  filing::Report report;
  write(new_year_chat(), report);
  EXPECT_EQ(report.added, 2u);
  // Outer white space is cut and CRLF becomes a plain line feed. The continuation line gets two
  // spaces in front of its own three, which keeps it inside the Markdown list item.
  EXPECT_EQ(year_file(2024),
            "---\nservice: \"WhatsApp\"\nchat: \"Family\"\nkind: \"group\"\nyear: 2024\nmessages: 2\n"
            "people: [\"Ann\",\"Bob\"]\n---\n\n# Family \u2014 2024\n\n## Tuesday 31 December\n\n"
            "- 22:00 \u00b7 **Bob**: First\n- 22:00 \u00b7 **Ann**: Happy almost\n\n     new year\n");
  // A message with no sender is set in italics with its white space run together. It counts in
  // messages but adds nobody to people.
  EXPECT_EQ(year_file(2025),
            "---\nservice: \"WhatsApp\"\nchat: \"Family\"\nkind: \"group\"\nyear: 2025\nmessages: 2\n"
            "people: [\"Ann\"]\n---\n\n# Family \u2014 2025\n\n## Wednesday 1 January\n\n"
            "- 00:30 \u00b7 **Ann**: Cheers!\n- 00:31 \u00b7 _Bob joined the group_\n");
  const auto name = "whatsapp\x1fme\x1f""family";
  EXPECT_TRUE(std::filesystem::exists(drive().state_dir() / state_name(name, 2024)));
  // The state holds m3 as it was pushed, double spaces and line break included; the tidying is
  // done for the document. The time is in UTC seconds: 1735684200 is still 22:30 on 31 December
  // 2024, though the line is filed under 2025.
  EXPECT_EQ(read_file(drive().state_dir() / state_name(name, 2025)),
            R"({"m2":{"at":1735684200,"seq":3,"who":"Ann","text":"Cheers!"},)"
            R"("m3":{"at":1735684260,"seq":4,"who":"","text":"Bob  joined\nthe   group"}})");
  EXPECT_EQ(mtime_of(root() / "persona/WhatsApp/me/Family/2025.md"), utc(2024, 12, 31, 22, 31).time_since_epoch().count());
}

TEST(DayLogState, YearsAreStoredAsTheJsonLibraryWritesThemAndReadBack) {
  // The values sit at the edges of what the writer must handle: the largest unsigned 64-bit seq,
  // the largest signed time and a negative one, quotes, backslashes, control characters, text
  // outside ASCII and two broken UTF-8 sequences.
  const Year year = {
      {"a\"key\\", {1, 0, "Ann", "say \"hi\" \\ back\there", false}},
      {"b", {-5, 18446744073709551615ull, "", "\b\f\n\r\x01\x1f\x7f end", true}},
      {"c", {9223372036854775807, 2, "Zo\u00eb", "caf\u00e9 \u2014 \U0001F600 \u2028", false}},
      {"d", {3, 3, "Bo\xff", "half \xe2\x82 cut", false}},
  };
  // ordered_json keeps insertion order, so the fields must be set in the order the state file has
  // them. The plain json type would sort them by name and the bytes would differ.
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  for (const auto& [key, line] : year) {
    auto& value = expected[key];
    value["at"] = line.at;
    value["seq"] = line.seq;
    value["who"] = line.who;
    value["text"] = line.text;
    if (line.partial) value["partial"] = true;
  }
  const auto text = year_json(year);
  // -1 asks for compact output, false leaves characters outside ASCII unescaped, and replace turns
  // broken UTF-8 into U+FFFD, where the default handler would throw.
  EXPECT_EQ(text, expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  auto back = parse_year(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->at("a\"key\\"), year.at("a\"key\\"));
  EXPECT_EQ(back->at("c"), year.at("c"));
  EXPECT_EQ(back->at("d").who, "Bo\uFFFD");  // invalid UTF-8 is stored replaced
}

// Lines held by the test, handed over as views.
class HeldLines final : public YearLines {
public:
  explicit HeldLines(Year year) : year_(std::move(year)) {
    // The pointers must come from year_ and not from the parameter, which has been moved from.
    // They refer to elements of year_, so it has to stay unchanged once items_ is filled.
    for (const auto& item : year_) items_.push_back(&item);
  }
  std::size_t size() const override { return items_.size(); }
  LineView line(std::size_t i) const override {
    const auto& [key, line] = *items_[i];
    return {key, line.at, line.seq, line.who, line.text, line.partial};
  }
  // As a pair this compares by time first and then by seq, so m0 sorts before m1 although both
  // carry the same second.
  std::pair<std::int64_t, std::uint64_t> when(std::size_t i) const override {
    return {items_[i]->second.at, items_[i]->second.seq};
  }
  Year year_;
  std::vector<const Year::value_type*> items_;
};

TEST_F(DayLog, ANewYearFromViewsMatchesTheLogAndLaterRunsKeepIt) {
  const auto name = "whatsapp\x1fme\x1f""family";
  auto log = new_year_chat();
  HeldLines held(log.years.at(2024));
  filing::Report report;
  auto written = write_new_year(drive(), name, 2024, folder_, "Family", "WhatsApp", "group", held, report);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(year_file(2024),
            "---\nservice: \"WhatsApp\"\nchat: \"Family\"\nkind: \"group\"\nyear: 2024\nmessages: 2\n"
            "people: [\"Ann\",\"Bob\"]\n---\n\n# Family \u2014 2024\n\n## Tuesday 31 December\n\n"
            "- 22:00 \u00b7 **Bob**: First\n- 22:00 \u00b7 **Ann**: Happy almost\n\n     new year\n");
  EXPECT_EQ(read_file(drive().state_dir() / state_name(name, 2024)), year_json(held.year_));
  // The same lines through the log afterwards find nothing to change in that year.
  const auto before = read_file(drive().state_dir() / state_name(name, 2024));
  filing::Report again;
  write(new_year_chat(), again);
  // 2024 was already written from the views, so the log finds it unchanged; 2025 is new to the
  // drive and counts as added.
  EXPECT_EQ(again.unchanged, 1u);
  EXPECT_EQ(again.added, 1u);
  EXPECT_EQ(read_file(drive().state_dir() / state_name(name, 2024)), before);
}

TEST_F(DayLog, RepeatedRunsChangeNothingAndShorterExportsLoseNothing) {
  filing::Report first;
  write(new_year_chat(), first);
  const auto before = snapshot(root());
  filing::Report second;
  write(new_year_chat(), second);
  EXPECT_EQ(second.unchanged, 2u);
  EXPECT_EQ(second.added + second.updated, 0u);
  EXPECT_EQ(snapshot(root()), before);

  // This log holds nothing but m4, yet 2025 ends with three messages because the stored m2 and m3
  // are merged in. 08:00 UTC shows as 10:00.
  ChatLog shorter("whatsapp\x1fme\x1f""family");
  shorter.push(utc(2025, 1, 2, 8), kPlusTwo, 5, "m4", "Bob", "Back to work", false);
  filing::Report third;
  write(std::move(shorter), third);
  EXPECT_EQ(third.updated, 1u);
  const auto year = year_file(2025);
  EXPECT_NE(year.find("messages: 3\n"), std::string::npos);
  EXPECT_NE(year.find("- 00:30 \u00b7 **Ann**: Cheers!\n"), std::string::npos);
  EXPECT_NE(year.find("\n## Thursday 2 January\n\n- 10:00 \u00b7 **Bob**: Back to work\n"), std::string::npos);
  EXPECT_EQ(year_file(2024), before.at("persona/WhatsApp/me/Family/2024.md").bytes);
}

TEST_F(DayLog, ExportsAndTheAppDatabaseShowAMessageOnce) {
  const std::string name = "whatsapp\x1fme\x1f""family";
  filing::Report report;
  ChatLog database(name);
  database.overlap = Overlap::Database;
  database.push(utc(2024, 5, 1, 10, 0, 20), 0, 1, "wa:1", "Ann", "early app line", false);
  database.push(utc(2024, 5, 1, 12), 0, 2, "wa:2", "Ann", "later, from the app", false);
  write(std::move(database), report);

  ChatLog exported(name);
  exported.overlap = Overlap::Export;
  exported.push(utc(2024, 5, 1, 10, 0, 50), 0, 1, "e1", "Ann", "from the export", false);
  exported.push(utc(2024, 5, 1, 11, 0, 10), 0, 2, "e2", "Bob", "also exported", false);
  write(std::move(exported), report);
  auto year = year_file(2024);
  // The export runs from 10:00:50 to 11:00:10. wa:1 was sent at 10:00:20, before the export's
  // first second but within the same minute, and gives way all the same; wa:2 at 12:00 lies
  // outside the span and stays.
  EXPECT_EQ(year.find("early app line"), std::string::npos);
  EXPECT_NE(year.find("later, from the app"), std::string::npos);
  EXPECT_NE(year.find("from the export"), std::string::npos);

  // The database again: its line inside the export's span stays out; nothing else changed.
  const auto before = snapshot(root());
  ChatLog again(name);
  again.overlap = Overlap::Database;
  again.push(utc(2024, 5, 1, 10, 0, 20), 0, 1, "wa:1", "Ann", "early app line", false);
  again.push(utc(2024, 5, 1, 12), 0, 2, "wa:2", "Ann", "later, from the app", false);
  write(std::move(again), report);
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(DayLog, PartialLinesNeverReplaceAndEarlierKeysMove) {
  const std::string name = "telegram\x1f""chat";
  filing::Report report;
  ChatLog first(name);
  first.push(utc(2024, 3, 1, 9), 0, 1, "old:1", "Ann", "photo with caption", false);
  write(std::move(first), report);
  ChatLog second(name);
  // Maps a message's new key to the one it was stored under. Without it the stored line would
  // remain as old:1 beside new:1, and the year would hold three lines instead of two.
  second.earlier_keys["new:1"] = "old:1";
  second.push(utc(2024, 3, 1, 9), 0, 1, "new:1", "Ann", "<media omitted>", true);
  second.push(utc(2024, 3, 1, 9, 5), 0, 2, "new:2", "Ann", "<media omitted>", true);
  write(std::move(second), report);
  const auto stored = parse_year(read_file(drive().state_dir() / state_name(name, 2024)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2u);
  // The incoming new:1 is partial, so the full caption stored earlier survives under the new key.
  // Nothing was stored for new:2, so its placeholder is filed and marked partial.
  EXPECT_EQ(stored->at("new:1").text, "photo with caption");
  EXPECT_TRUE(stored->at("new:2").partial);
}

TEST_F(DayLog, ADamagedStateFileStopsTheWrite) {
  const std::string name = "whatsapp\x1fme\x1f""family";
  // This is valid JSON, but the line lacks seq, who and text, so damage means more than a syntax
  // error. The write has to fail and leave the file as it is, because overwriting it would lose
  // whatever it still holds.
  write_file(drive().state_dir() / state_name(name, 2024), R"({"m":{"at":1}})");
  ChatLog log(name);
  log.push(utc(2024, 3, 1, 9), 0, 1, "k", "Ann", "hi", false);
  filing::Report report;
  auto written = std::move(log).write(drive(), folder_, "Family", "WhatsApp", std::nullopt, report);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<error::Import>());
  EXPECT_EQ(read_file(drive().state_dir() / state_name(name, 2024)), R"({"m":{"at":1}})");
}

TEST(DayLogNames, ChatsWithTheSameSafeNameGetTheirOwnState) {
  // With a shared state file, each run would merge the messages of one chat into the documents of
  // the other.
  EXPECT_NE(state_name("a/b", 2024), state_name("a:b", 2024));
  EXPECT_TRUE(state_name("a/b", 2024).ends_with(" 2024.json"));
}

class Attachment : public DriveTest {
protected:
  TempFolder export_;
};

TEST_F(Attachment, FoundInAnyLetterCaseOrCompositionAndCopiedUnderFreeNames) {
  write_file(export_.path() / "chat/photo.jpg", "one");
  write_file(export_.path() / "other/photo.jpg", "two");
  write_file(export_.path() / "chat/Cafe\u0301.txt", "menu");
  auto archive = filing::archive::Archive::open(export_.path());
  ASSERT_TRUE(archive) << archive.error().message();
  Attachments attachments(*archive);
  // find() ignores letter case and treats e plus U+0301 as equal to U+00E9, but returns the path
  // as the archive spells it. An empty folder does not stand for the folders below it: photo.jpg
  // lies in two of them and is not found.
  EXPECT_EQ(attachments.find("chat", "PHOTO.JPG"), "chat/photo.jpg");
  EXPECT_EQ(attachments.find("chat", "Caf\u00e9.txt"), "chat/Cafe\u0301.txt");
  EXPECT_FALSE(attachments.find("", "photo.jpg"));

  const auto into = path_of("/persona/chat");
  filing::Report report;
  EXPECT_EQ(attachments.save(drive(), "chat/photo.jpg", into, std::nullopt, report).value(), "photo.jpg");
  // The name is taken by a file with other content, so a number goes before the extension. Saving
  // chat/photo.jpg once more gives back its first name and counts as unchanged, instead of making
  // a third copy.
  EXPECT_EQ(attachments.save(drive(), "other/photo.jpg", into, std::nullopt, report).value(), "photo (2).jpg");
  EXPECT_EQ(attachments.save(drive(), "chat/photo.jpg", into, std::nullopt, report).value(), "photo.jpg");
  EXPECT_EQ(read_file(root() / "persona/chat/photo (2).jpg"), "two");
  EXPECT_EQ(report.added, 2u);
  EXPECT_EQ(report.unchanged, 1u);
}

TEST_F(Attachment, TheSizeLimitIsInclusive) {
  for (const auto& [name, size] : {std::pair{"at-limit.bin", ingest::kMaxCopiedFile},
                                   std::pair{"over-limit.bin", ingest::kMaxCopiedFile + 1}}) {
    write_file(export_.path() / name, "");
    // Growing an empty file sets its size without building that much content in memory.
    std::filesystem::resize_file(export_.path() / name, size);
  }
  auto archive = filing::archive::Archive::open(export_.path());
  ASSERT_TRUE(archive);
  Attachments attachments(*archive);
  filing::Report report;
  EXPECT_EQ(attachments.save(drive(), "at-limit.bin", path_of("/persona/a"), std::nullopt, report).value(),
            "at-limit.bin");
  // The outer value() shows that the call succeeded; the empty optional inside it says that no
  // file was saved. An oversized attachment is thus a warning and does not stop the import.
  EXPECT_EQ(attachments.save(drive(), "over-limit.bin", path_of("/persona/a"), std::nullopt, report).value(),
            std::nullopt);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"over-limit.bin is over 100 MB, so it was left out"});
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/a/over-limit.bin"));
}

TEST_F(DayLog, FreeFoldersStepPastRecordedAndPresentNames) {
  std::filesystem::create_directories(root() / "persona/WhatsApp/me/family");
  std::map<std::string, state::ItemState> items{{"other", {"/persona/WhatsApp/me/Work", std::nullopt}}};
  const auto parent = path_of("/persona/WhatsApp/me");
  // The folder "family" on the drive blocks "Family", and the recorded "Work" blocks "work"
  // although this test creates no such folder. Both comparisons ignore case, while the result
  // keeps the letters that were asked for.
  EXPECT_EQ(free_folder(drive(), parent, items, "Family")->str(), "/persona/WhatsApp/me/Family (2)");
  EXPECT_EQ(free_folder(drive(), parent, items, "work")->str(), "/persona/WhatsApp/me/work (2)");
  EXPECT_EQ(free_folder(drive(), parent, items, "Friends")->str(), "/persona/WhatsApp/me/Friends");
}

}  // namespace
}  // namespace pemrik_core::testing
