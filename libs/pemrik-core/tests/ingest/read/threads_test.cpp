/*
 * Checks how conversations are kept and laid out as Markdown. A `Chats` object maps a conversation
 * id to a folder, merges newly given messages with the stored history, and writes files by month
 * or by year; histories reach the drive through `save`, so the fixture loads, writes and saves on
 * every run. Smaller checks cover the pieces beneath it: the text of one message, the JSON in
 * which histories are stored, and the finding and naming of attached files.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/ingest/ingest.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using namespace ingest::threads;
using filing::Report;

class Threads : public DriveTest {
protected:
  // Two hours ahead of UTC, since POSIX offsets have their sign reversed; every clock time
  // expected below is the UTC one plus two hours.
  ScopedZone zone_{"XYZ-2"};
  VPath parent_ = path_of("/persona/Slack/me");

  Chats load(bool by_year) {
    // The hex escape ends at "m", which is no hex digit, so the string is "slack", the byte 0x1f,
    // then "me". The same string is needed to work out a history's file name.
    auto chats = Chats::load(drive(), "slack\x1fme", by_year ? "Messenger" : "Slack", by_year);
    EXPECT_TRUE(chats);
    return std::move(*chats);
  }
  // Loads afresh each time, so a second call sees what the first one saved and nothing held in
  // memory.
  void run(bool by_year, const Thread& thread, filing::Report& report) {
    auto chats = load(by_year);
    auto folder = chats.folder(thread.id, parent_, thread.title);
    ASSERT_TRUE(folder) << folder.error().message();
    auto written = chats.write(*folder, thread, report);
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_TRUE(chats.save());
  }
};

// Built around a month boundary: "r1" answers an April message in May, and "r2" answers "r1",
// which is itself a reply.
Thread channel() {
  Thread thread{.id = "C1", .title = "general", .extra = {{"participants", nlohmann::json::array({"Ann", "Bob"})}}};
  thread.messages["p1"] = Said{utc(2024, 4, 30, 20).time_since_epoch().count(), "Ann", "Plan?", {}, std::nullopt};
  thread.messages["r1"] = Said{utc(2024, 5, 1, 7).time_since_epoch().count(), "Bob", "Yes  \n\nlet's go  ", {}, "p1"};
  thread.messages["p2"] = Said{utc(2024, 5, 1, 8).time_since_epoch().count(), "Ann", "See files", {"a b.png"}, std::nullopt};
  thread.messages["r2"] = Said{utc(2024, 5, 1, 8, 30).time_since_epoch().count(), "Bob", "Right", {}, "r1"};
  return thread;
}

TEST_F(Threads, MonthlyFilesIndentRepliesUnderTheirParent) {
  filing::Report report;
  run(false, channel(), report);
  EXPECT_EQ(report.added, 2u);
  // A reply is filed with its parent, so "r1" lands in April and shows its own date, "1 May
  // 09:00", because the heading above it is for another day.
  EXPECT_EQ(read_file(root() / "persona/Slack/me/general/2024-04.md"),
            "---\nservice: \"Slack\"\nconversation: \"general\"\nmonth: \"2024-04\"\nmessages: 2\n"
            "participants: [\"Ann\",\"Bob\"]\n---\n\n# general \u2014 April 2024\n\n## Tuesday 30 April\n\n"
            "- 22:00 \u00b7 **Ann**: Plan?\n  - 1 May 09:00 \u00b7 **Bob**: Yes\n\n    let's go\n");
  // "r2" is not nested under another reply. It stands in its own month at 08:30 UTC plus two
  // hours, marked as belonging to a thread.
  EXPECT_EQ(read_file(root() / "persona/Slack/me/general/2024-05.md"),
            "---\nservice: \"Slack\"\nconversation: \"general\"\nmonth: \"2024-05\"\nmessages: 2\n"
            "participants: [\"Ann\",\"Bob\"]\n---\n\n# general \u2014 May 2024\n\n## Wednesday 1 May\n\n"
            "- 10:00 \u00b7 **Ann**: See files\n  \U0001F4CE [a b.png](a%20b.png)\n"
            "- 10:30 \u00b7 **Bob** (in a thread): Right\n");
  // The April file holds the reply, so it carries the reply's time.
  EXPECT_EQ(mtime_of(root() / "persona/Slack/me/general/2024-04.md"), utc(2024, 5, 1, 7).time_since_epoch().count());
}

TEST_F(Threads, ARepeatedImportChangesNoFile) {
  filing::Report first;
  run(false, channel(), first);
  const auto before = snapshot(root());
  filing::Report second;
  run(false, channel(), second);
  EXPECT_EQ(second.unchanged, 2u);
  EXPECT_EQ(second.added + second.updated, 0u);
  EXPECT_EQ(snapshot(root()), before);
}

// An import's histories wait for its end to take their names; a conversation written twice
// in one run merges with what it was given the first time.
TEST_F(Threads, HistoriesTakeTheirNamesWhenTheRunSaves) {
  filing::Report report;
  files::SyncBatch flushes;
  auto chats = load(false);
  auto folder = chats.folder("C1", parent_, "general");
  ASSERT_TRUE(folder);
  auto all = channel();
  // The conversation is split in two: one part has everything but "p2", the other has "p2" alone.
  Thread early = all, late = all;
  early.messages.erase("p2");
  late.messages = {{"p2", all.messages.at("p2")}};
  ASSERT_TRUE(chats.write(*folder, early, report));
  ASSERT_TRUE(chats.write(*folder, late, report));
  const auto history = drive().state_dir() / state_name("slack\x1fme", "C1");
  // Both writes have succeeded, yet the history must not appear under its final name until the run
  // is saved.
  EXPECT_FALSE(std::filesystem::exists(history));
  ASSERT_TRUE(chats.save());
  ASSERT_TRUE(flushes.finish());
  auto stored = parse_messages(read_file(history));
  ASSERT_TRUE(stored);
  // The second write carried one message, so finding all four shows that it merged with the first,
  // although no history file was there to read back.
  EXPECT_EQ(*stored, all.messages);
  EXPECT_NE(read_file(root() / "persona/Slack/me/general/2024-05.md").find("See files"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(drive().state_dir()))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

Thread with_messages(std::string id, std::size_t count, std::size_t first = 0) {
  Thread thread{.id = std::move(id), .title = "Ann", .extra = {}};
  // Ids are padded to five digits so that their key order matches their time order, and messages
  // are an hour apart. `first` lets a later call continue where an earlier one stopped.
  for (std::size_t i = first; i < first + count; ++i)
    thread.messages[fmt::format("m{:05}", i)] =
        Said{utc(2023, 6, 1).time_since_epoch().count() + static_cast<std::int64_t>(i) * 3600, "Ann", "hi", {}, std::nullopt};
  return thread;
}

TEST_F(Threads, SizeAtFirstWriteDecidesTheLayoutForGood) {
  filing::Report report;
  parent_ = path_of("/persona/Messenger/a");
  // A thousand messages still fit one file, while 1001 on a first write split by year, as T2 shows
  // below. T1 then grows by ids 1000 to 2000, reaching 2001 messages, and keeps its single file
  // because the layout was settled at the first write.
  run(true, with_messages("T1", 1000), report);
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/Messenger/a/Ann.md"));
  run(true, with_messages("T1", 1001, 1000), report);
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/Messenger/a/Ann.md"));
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/Messenger/a/Ann/2023.md"));
  EXPECT_NE(read_file(root() / "persona/Messenger/a/Ann.md").find("messages: 2001\n"), std::string::npos);

  parent_ = path_of("/persona/Messenger/b");
  run(true, with_messages("T2", 1001), report);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/Messenger/b/Ann.md"));
  const auto yearly = read_file(root() / "persona/Messenger/b/Ann/2023.md");
  EXPECT_NE(yearly.find("# Ann \u2014 2023\n"), std::string::npos);
  EXPECT_NE(yearly.find("year: \"2023\"\n"), std::string::npos);
  EXPECT_NE(yearly.find("## Thursday 1 June 2023\n"), std::string::npos);
}

TEST_F(Threads, NewConversationsStepPastTakenFolders) {
  auto chats = load(false);
  EXPECT_EQ(chats.folder("a", parent_, "Team")->str(), "/persona/Slack/me/Team");
  // Names that differ only in case count as the same folder, so a second conversation is numbered.
  // A known id keeps its folder even when its title changes.
  EXPECT_EQ(chats.folder("b", parent_, "team")->str(), "/persona/Slack/me/team (2)");
  EXPECT_EQ(chats.folder("a", parent_, "Renamed")->str(), "/persona/Slack/me/Team");
  // A document already in the drive takes the name too, though no conversation claimed it.
  write_file(root() / "persona/Slack/me/Ops.md", "");
  EXPECT_EQ(chats.folder("c", parent_, "Ops")->str(), "/persona/Slack/me/Ops (2)");
}

TEST(ThreadLines, SaidLinesAndBlocks) {
  const Said said{0, " Ann \n B ", "  first  \n\n  second  \r\n", {"x (1).pdf"}, std::nullopt};
  // The text is trimmed as a whole, and later lines are set under the list item: four spaces of
  // indent plus the two that "second" already had make six. Spaces and parentheses in the link are
  // percent-encoded, since a bare closing parenthesis would end a Markdown link early.
  EXPECT_EQ(said_line(said, "09:00", "  ", "Ann/", false),
            "  - 09:00 \u00b7 **Ann B**: first\n\n      second\n    \U0001F4CE [x (1).pdf](Ann/x%20%281%29.pdf)\n");
  // With no text and no files, the colon after the name is dropped as well.
  EXPECT_EQ(said_line(Said{0, "Ann", "   ", {}, std::nullopt}, "09:00", "", "", true),
            "- 09:00 \u00b7 **Ann** (in a thread)\n");
  EXPECT_EQ(block("  one\ntwo  "), "one\n  two");
  // A message without text is refused, while an unknown field is ignored; files and the reply id
  // may be absent.
  EXPECT_FALSE(parse_messages(R"({"m":{"at":1,"who":"a"}})"));
  EXPECT_TRUE(parse_messages(R"({"m":{"at":1,"who":"a","text":"t","extra":[]}})"));
}

// The stored form is compact JSON in key order; what it holds reads back the same.
TEST(ThreadState, StoredMessagesRoundTrip) {
  Messages messages;
  messages["2|b"] = Said{-5, "Zo\u00eb \"Z\"", "line\n\ttab \x01", {}, std::string("1|a")};
  messages["1|a"] = Said{1700000000, "Ann", "caf\u00e9 \U0001F600", {"a.jpg", "b \\ c.webm"}, std::nullopt};
  messages["3|c"] = Said{7, "bad \xff byte", "", {}, std::nullopt};
  const auto text = messages_json(messages);
  EXPECT_EQ(text, "{\"1|a\":{\"at\":1700000000,\"who\":\"Ann\",\"text\":\"caf\u00e9 \U0001F600\","
                  "\"files\":[\"a.jpg\",\"b \\\\ c.webm\"]},"
                  "\"2|b\":{\"at\":-5,\"who\":\"Zo\u00eb \\\"Z\\\"\",\"text\":\"line\\n\\ttab \\u0001\",\"reply_to\":\"1|a\"},"
                  "\"3|c\":{\"at\":7,\"who\":\"bad \uFFFD byte\",\"text\":\"\"}}");
  auto back = parse_messages(text);
  ASSERT_TRUE(back);
  // The lone 0xff byte is not valid UTF-8 and is stored as the replacement character, so this one
  // field reads back changed and the expected value has to follow.
  messages["3|c"].who = "bad \uFFFD byte";
  EXPECT_EQ(*back, messages);
  EXPECT_EQ(messages_json({}), "{}");
}

class ThreadMedia : public DriveTest {
protected:
  TempFolder export_;
};

TEST_F(ThreadMedia, FindsCopiesAndKeepsNamesApart) {
  write_file(export_.path() / "messages/inbox/x/photos/a.jpg", "a");
  write_file(export_.path() / "other/b/photo.jpg", "b");
  write_file(export_.path() / "other/c/photo.jpg", "c");
  write_file(export_.path() / "files/2024.md", "not a year");
  write_file(export_.path() / "big.bin", "");
  // Grows the file to one byte past the limit without writing that much content.
  std::filesystem::resize_file(export_.path() / "big.bin", ingest::kMaxCopiedFile + 1);
  auto archive = filing::archive::Archive::open(export_.path());
  ASSERT_TRUE(archive);
  Media media(*archive);
  // A reference is matched against the end of an archive path with its leading slash ignored, but
  // a web address is not matched even when it ends the same way.
  EXPECT_EQ(media.find("/photos/a.jpg"), "messages/inbox/x/photos/a.jpg");
  EXPECT_FALSE(media.find("https://example.com/photos/a.jpg"));
  EXPECT_EQ(media.find("photo.jpg"), "other/b/photo.jpg");
  EXPECT_EQ(media.find("b/photo.jpg"), "other/b/photo.jpg");

  const auto into = path_of("/persona/x/chat");
  filing::Report report;
  EXPECT_EQ(media.save(drive(), "b/photo.jpg", into, std::nullopt, report).value(), "photo.jpg");
  const auto second = media.save(drive(), "c/photo.jpg", into, std::nullopt, report).value();
  // The name is already taken by a different file, so the low 32 bits of a hash of the full
  // archive path go in front as eight hex digits. The name depends on that path alone, so a repeat
  // gives the same one.
  EXPECT_EQ(second, fmt::format("{:08x} photo.jpg", static_cast<std::uint32_t>(hash::fnv1a("other/c/photo.jpg"))));
  EXPECT_EQ(media.save(drive(), "b/photo.jpg", into, std::nullopt, report).value(), "photo.jpg");
  // The third save returned the first name again without filing another copy.
  EXPECT_EQ(report.added, 2u);
  // A bare "2024.md" is the form of name a yearly history uses, so the attachment gets a prefix to
  // stay clear of it.
  EXPECT_EQ(media.save(drive(), "files/2024.md", into, std::nullopt, report).value(), "file 2024.md");
  // Too large is not an error: the call succeeds with an empty name, and the reason goes into the
  // report's warnings.
  EXPECT_EQ(media.save(drive(), "big.bin", into, std::nullopt, report).value(), std::nullopt);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"big.bin: larger than 100 MB, not saved"});
}

}  // namespace
}  // namespace pemrik_core::testing
