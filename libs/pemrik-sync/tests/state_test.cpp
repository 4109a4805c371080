/*
 * Checks how sync state is named, stored, moved and copied, using the real files of a temporary
 * drive. A key goes through state_file to a file name, the load and save functions work on that
 * file, and several tests write or read the file directly to see the exact bytes. Expected names
 * come from a Python script, so the naming rule is computed twice by separate code. The last group
 * lets the ledger and LinkedIn writers make their own state files and then copies these to a new
 * name, which ties the copying to the names the writers really use.
 */
#include "pemrik_sync/history_state.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/state_record.hpp"

#include "sync_fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace pemrik_sync::state {
namespace {

using testing::read_file;
using testing::write_file;

// The file names Python's hashlib gives the keys, one per line, in order.
std::vector<std::string> names_by_python(const std::vector<std::string>& keys, const std::filesystem::path& folder) {
  // Keys are written one per line, so a key must not hold a line break itself.
  const auto list = folder / "keys.txt";
  std::string text;
  for (const auto& key : keys) text += key + "\n";
  write_file(list, text);
  // The split leaves an empty piece after the last line break, which [:-1] drops, while an empty
  // key in the list keeps its own empty line and still gets a name. The digest is taken over the
  // whole key in UTF-8, not over the shortened readable part.
  const std::string command =
      "python3 -c 'import hashlib,sys\n"
      "for k in open(sys.argv[1], encoding=\"utf-8\").read().split(\"\\n\")[:-1]:\n"
      "  r = \"\".join(c if c.isascii() and (c.isalnum() or c in \"-.@_\") else \"_\" for c in k)\n"
      "  print(r[:80] + \"-\" + hashlib.sha256(k.encode()).hexdigest()[:16] + \".json\")' " +
      list.string();
  std::vector<std::string> names;
  // A pipe that can't be opened gives an empty list, which the caller's size check turns into a
  // test failure.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  // A name has at most 80 + 1 + 16 + 5 = 102 characters, so fgets gets each one whole in a single
  // call.
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  ::pclose(pipe);
  return names;
}

class SyncStateTest : public testing::SyncDriveTest {};

TEST_F(SyncStateTest, FileNamesAreTheReadableKeyAndItsDigestAsPythonMakesThem) {
  // The fixed start has 20 characters and the run of letters 70, so the two keys first differ
  // after the 90th character, beyond the 80 that the readable part keeps.
  const std::string long_a = "sync gmail personal " + std::string(70, 'a') + "@example.com";
  const std::string long_b = "sync gmail personal " + std::string(70, 'a') + "@example.org";
  const std::vector<std::string> keys = {
      "sync gmail personal ann@example.com", "sync gmail personal Ann@example.com", long_a, long_b,
      "sync drive personal j\u00fcrgen/\u00e9t\u00e9", "paused google:ann@example.com", ""};
  const auto expected = names_by_python(keys, folder_.path());
  // This has to stop the test, because the loop below indexes expected by the position of the key.
  ASSERT_EQ(expected.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(state_file(drive(), keys[i]).filename().string(), expected[i]) << keys[i];
  }
  // A long key: 80 readable characters, a hyphen, 16 hexadecimal digits, ".json".
  EXPECT_EQ(state_file(drive(), long_a).filename().string().size(), 80u + 1 + 16 + 5);
  // The readable parts are equal here, so only the digest keeps the two accounts from sharing one
  // state file.
  EXPECT_NE(state_file(drive(), long_a), state_file(drive(), long_b));
  EXPECT_NE(state_file(drive(), keys[0]), state_file(drive(), keys[1]));
  // Each non-ASCII character is one "_".
  EXPECT_EQ(readable("j\u00fcrgen/\u00e9t\u00e9"), "j_rgen__t_");
  // Old names carry no digest, and a space and a colon both end up as an underscore.
  EXPECT_EQ(old_state_file(drive(), "sync x a:b").filename(), "sync_x_a_b.json");
}

TEST_F(SyncStateTest, StatesRoundTripAndMissingOnesAreEmpty) {
  using Map = std::map<std::string, std::string>;
  // A state that was never saved loads as a success holding an empty map, so a first sync needs no
  // special case.
  auto empty = load_state<Map>(drive(), "sync youtube personal ann");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->empty());
  // Comparing with false looks at the value inside the result; a failed load would not be equal to
  // it.
  EXPECT_EQ(load_flag(drive(), pause_key("google", "ann")), false);

  ASSERT_TRUE(save_state(drive(), "sync youtube personal ann", Map{{"PL1", "/personal/youtube/ann/a.md"}}));
  // The text is compared byte for byte: compact JSON with no line break at the end.
  EXPECT_EQ(read_file(state_file(drive(), "sync youtube personal ann")), R"({"PL1":"/personal/youtube/ann/a.md"})");
  EXPECT_EQ(load_state<Map>(drive(), "sync youtube personal ann"), (Map{{"PL1", "/personal/youtube/ann/a.md"}}));
  // State files are the program's own: private to the user.
  struct ::stat info {};
  ASSERT_EQ(::stat(state_file(drive(), "sync youtube personal ann").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, which must be reading and
  // writing for the owner and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SyncStateTest, OldLayoutIsReadUntilTheNextSaveRemovesIt) {
  const std::string key = "sync contacts personal ann";
  write_file(old_state_file(drive(), key), R"({"sync_token":"old"})");
  // Only the old file exists at this point, so the text can only have come from the fallback.
  EXPECT_EQ(load_text(drive(), key).value(), std::optional<std::string>(R"({"sync_token":"old"})"));
  // With both layouts present the current file is the one read.
  write_file(state_file(drive(), key), R"({"sync_token":"new"})");
  EXPECT_EQ(load_text(drive(), key).value(), std::optional<std::string>(R"({"sync_token":"new"})"));
  ASSERT_TRUE(save_text(drive(), key, R"({"sync_token":"newer"})"));
  // If the old file stayed behind, it would be read again as soon as the current one was gone.
  EXPECT_FALSE(std::filesystem::exists(old_state_file(drive(), key)));
  // A key too long for an old-layout name still loads and saves.
  const std::string long_key = "sync gmail personal " + std::string(300, 'x');
  // The key has 320 characters, more than the 255 bytes that common file systems allow in a name.
  // Looking for the old file must therefore count as finding nothing, not as a failed load.
  EXPECT_EQ(load_text(drive(), long_key).value(), std::nullopt);
  EXPECT_TRUE(save_text(drive(), long_key, "{}"));
  EXPECT_EQ(load_text(drive(), long_key).value(), std::optional<std::string>("{}"));
}

TEST_F(SyncStateTest, DamagedStatesAreReportedAndNeverReplacedByLoading) {
  struct Case { std::string text; std::string message; };
  // An empty file is damage and not a missing state, and "[1]" is valid JSON of the wrong shape,
  // so both the parsing and the type check are covered.
  const std::vector<Case> cases = {
      {"", "sync state sync drive personal ann is damaged: parse error at line 1, column 1: syntax error while "
           "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{\"a\":", "sync state sync drive personal ann is damaged: parse error at line 1, column 6: syntax error "
                  "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"[1]", "sync state sync drive personal ann is damaged: type must be object, but is array"},
  };
  for (const auto& c : cases) {
    write_file(state_file(drive(), "sync drive personal ann"), c.text);
    auto loaded = load_state<std::map<std::string, int>>(drive(), "sync drive personal ann");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), c.message);
    // The text must survive the failed load, since a loader that reset the file would lose what
    // could still be recovered from it.
    EXPECT_EQ(read_file(state_file(drive(), "sync drive personal ann")), c.text);
  }
  // A damaged pause flag reads as not paused, but asking for the flag itself reports it.
  write_file(state_file(drive(), pause_key("google", "ann")), "yes");
  // paused gives a plain answer and hides the failure, whereas load_flag on the next line is false
  // because the result holds an error, not because the flag is off.
  EXPECT_FALSE(paused(drive(), "google", "ann"));
  EXPECT_FALSE(load_flag(drive(), pause_key("google", "ann")));
  // Bytes that are not UTF-8 are a read failure, not a damaged state.
  write_file(state_file(drive(), "sync x"), "\xff\xfe");
  auto bad = load_text(drive(), "sync x");
  ASSERT_FALSE(bad);
  // The kind of error is checked, as callers can tell a file that couldn't be read from one whose
  // content is damaged.
  EXPECT_TRUE(bad.error().is<error::Io>()) << bad.error().debug();
}

TEST_F(SyncStateTest, PauseFlagsAreLowerCaseKeysHoldingTrueOrFalse) {
  // The umlaut is lowered too, so the lowering goes beyond ASCII letters.
  EXPECT_EQ(pause_key("Google", "\u00c4nn@Example.com"), "paused google:\u00e4nn@example.com");
  ASSERT_TRUE(save_flag(drive(), pause_key("google", "Ann"), true));
  // The flag was saved for "Ann"; it is found under other spellings because pause_key lowers both
  // the provider and the account.
  EXPECT_TRUE(paused(drive(), "google", "ann"));
  EXPECT_TRUE(paused(drive(), "GOOGLE", "ANN"));
  ASSERT_TRUE(save_flag(drive(), pause_key("google", "ann"), false));
  // Clearing a pause writes "false" into the file and doesn't delete it.
  EXPECT_EQ(read_file(state_file(drive(), "paused google:ann")), "false");
  EXPECT_FALSE(paused(drive(), "google", "ann"));
}

TEST_F(SyncStateTest, SavingIntoALockedDriveWritesNothing) {
  // Without its config file the drive counts as locked or disconnected, and saving must notice
  // this before it creates a state file.
  std::filesystem::remove(drive().config_file());
  auto saved = save_text(drive(), "sync gmail personal ann", "{}");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "your drive was locked or disconnected, so nothing more was saved");
  EXPECT_FALSE(std::filesystem::exists(state_file(drive(), "sync gmail personal ann")));
}

TEST(RebasedPath, MovesPathsAtOrBelowTheFirstMatchingFolder) {
  // A folder matches only at a path boundary: "/personal/Gmail/ann" covers itself and
  // "/personal/Gmail/ann/2024/x.eml", but not "/personal/Gmail/anna/x", which merely starts with
  // the same letters. A path without the leading slash is left as it is.
  const FolderPairs pairs = {{"/personal/Gmail/ann", "/work/Gmail/ann"}, {"/personal/drive/ann", "/work/drive/ann"}};
  struct Case { std::string path; std::string moved; };
  const std::vector<Case> cases = {
      {"/personal/Gmail/ann/2024/x.eml", "/work/Gmail/ann/2024/x.eml"},
      {"/personal/Gmail/ann", "/work/Gmail/ann"},
      {"/personal/Gmail/anna/x", "/personal/Gmail/anna/x"},
      {"/personal/gmail/ann/x", "/personal/gmail/ann/x"},  // case counts
      {"/personal/drive/ann/a/b", "/work/drive/ann/a/b"},
      {"personal/Gmail/ann/x", "personal/Gmail/ann/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(rebased_path(c.path, pairs), c.moved) << c.path;
  // String values are rebased at any depth, while object keys, numbers and null stay unchanged,
  // even a key that looks like a path below the folder.
  EXPECT_EQ(
      rebase_state("k", R"({"/personal/Gmail/ann/k":["/personal/Gmail/ann/a",3,{"p":"/personal/Gmail/ann"}],"n":null})",
                   pairs),
      R"({"/personal/Gmail/ann/k":["/work/Gmail/ann/a",3,{"p":"/work/Gmail/ann"}],"n":null})");
  // The first argument is the name that the error gives to the damaged state.
  const auto damaged = rebase_state("sync gmail personal ann", "{", pairs);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().message().starts_with("sync state sync gmail personal ann is damaged: parse error"))
      << damaged.error().message();
}

class HistoryStateTest : public testing::SyncDriveTest {};

TEST_F(HistoryStateTest, CopiesTheMonthStatesTheLedgerWriterMade) {
  using namespace pemrik_core::ingest;
  ledger::Ledger plays;
  plays.name = "spotify personal ann plays";
  // The first time is 1 May 2024, 07:30 UTC, and the second is the first second of June, so the
  // writer makes two month states, 2024-05 and 2024-06.
  plays.add(std::chrono::sys_seconds(std::chrono::seconds(1714548600)), "p1", "Song");
  plays.add(std::chrono::sys_seconds(std::chrono::seconds(1717200000)), "p2", "Other song");
  pemrik_core::filing::Report report;
  auto folder = pemrik_core::vpath::parse("/personal/spotify/ann");
  ASSERT_TRUE(std::move(plays).write(drive(), *folder, "Plays", "Spotify", report));
  const auto old_prefix = ledger::file_prefix("spotify personal ann plays");
  const auto new_prefix = ledger::file_prefix("spotify work ann plays");
  // Neither a journal with the prefix nor a folder with it is copied.
  write_file(drive().state_dir() / (old_prefix + "2024-05.journal"), "x");
  std::filesystem::create_directories(drive().state_dir() / (old_prefix + "dir.json"));

  ASSERT_TRUE(copy_history_state(drive(), "spotify personal ann plays", "spotify work ann plays", "ledger"));
  EXPECT_EQ(read_file(drive().state_dir() / (new_prefix + "2024-05.json")),
            read_file(drive().state_dir() / (old_prefix + "2024-05.json")));
  EXPECT_TRUE(std::filesystem::exists(drive().state_dir() / (new_prefix + "2024-06.json")));
  // The originals stay in place: this is a copy, not a move.
  EXPECT_TRUE(std::filesystem::exists(drive().state_dir() / (old_prefix + "2024-06.json")));
  EXPECT_FALSE(std::filesystem::exists(drive().state_dir() / (new_prefix + "2024-05.journal")));
  EXPECT_FALSE(std::filesystem::exists(drive().state_dir() / (new_prefix + "dir.json")));
}

TEST_F(HistoryStateTest, CopiesTheStateOfALinkedInThreadTheWriterMade) {
  using namespace pemrik_core::ingest;
  linkedin::Message hello;
  hello.at = linkedin::Time(std::chrono::seconds(1714548600));
  hello.from = "Bob Smith";
  hello.text = "Hello";
  linkedin::Conversations conversations;
  conversations["2-abc"] = {"Project chat", {hello}};
  pemrik_core::filing::Report report;
  const auto folder = pemrik_core::vpath::parse("/personal/linkedin/ann");
  ASSERT_TRUE(linkedin::write_conversations(drive(), *folder, "linkedin personal ann messages", conversations,
                                            std::nullopt, report));
  // The writer was given the name without the thread; its state is kept under that name, a space
  // and the thread's id.
  const std::string old_history = "linkedin personal ann messages 2-abc";
  const std::string new_history = "linkedin work ann messages 2-abc";
  const auto old_file = drive().state_dir() / (history_prefix("conversation", old_history) + ".json");
  // This confirms that history_prefix arrives at the file the writer made, which the comparison
  // below relies on.
  ASSERT_TRUE(std::filesystem::is_regular_file(old_file));
  ASSERT_TRUE(copy_history_state(drive(), old_history, new_history, "conversation"));
  EXPECT_EQ(read_file(drive().state_dir() / (history_prefix("conversation", new_history) + ".json")),
            read_file(old_file));
}

TEST_F(HistoryStateTest, PrefixesAreTheWritersOwnAndShortNamesStayShort) {
  using namespace pemrik_core::ingest;
  EXPECT_EQ(history_prefix("chat", "telegram personal ann 42"), day_logs::file_prefix("telegram personal ann 42"));
  EXPECT_TRUE(day_logs::state_name("x", 2024).starts_with(history_prefix("chat", "x")));
  const std::string long_name(200, 'n');
  const auto prefix = history_prefix("ledger", long_name);
  // For a name of 200 letters the limit is 7 + 60 + 1 + 16 + 1 = 85 characters, which leaves room
  // for the month and the ending.
  EXPECT_LE(prefix.size(), std::string("ledger ").size() + 60 + 1 + 16 + 1);
  EXPECT_EQ(history_prefix("conversation", "linkedin personal ann messages Bob.md"),
            "linkedin personal ann messages Bob.md " + pemrik_core::hash::fnv1a_hex("linkedin personal ann messages Bob.md"));
  // A missing state folder copies nothing and succeeds.
  std::filesystem::remove_all(drive().state_dir());
  EXPECT_TRUE(copy_history_state(drive(), "a", "b", "ledger"));
}

}  // namespace
}  // namespace pemrik_sync::state
