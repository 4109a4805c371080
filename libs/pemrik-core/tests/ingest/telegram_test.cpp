/*
 * Checks how fetched Telegram chats are filed into the drive next to chats that come from an
 * export. Calls of `file_live` and runs of `LiveFiling` write into a temporary drive, and the
 * tests then read back the folders, the year's log and the saved source state. Both ways of filing
 * share the state named "telegram persona mia", which ties a chat's id to its folder. A run has to
 * be opened, fed chat by chat and then saved, and the tests also cover a run that ends before its
 * save. The last test needs no drive and checks how an account gets its name.
 */
#include "fixture.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/telegram.hpp"
#include "pemrik_core/state.hpp"

namespace pemrik_core::testing {
namespace {

using namespace ingest::telegram;
using filing::Report;

class TelegramLive : public DriveTest {
protected:
  // Logs print clock times, so the zone is fixed while a test runs; otherwise the expected "11:00"
  // would depend on the machine.
  ScopedZone zone_{"UTC0"};
  TempFolder export_;

  std::filesystem::path chat_folder() const { return root() / "persona/telegram/mia/Cleo"; }
  // Files one batch on its own, without a run held open between calls. A failure is reported with
  // EXPECT because ASSERT would return without a value, which a function returning a report can't
  // do.
  filing::Report file(const LiveChat& chat, const std::vector<LiveMessage>& messages) {
    filing::Report report;
    auto filed = file_live(drive(), "persona", "mia", chat, messages, report);
    EXPECT_TRUE(filed) << filed.error().message();
    return report;
  }
};

LiveMessage live(std::int64_t id, std::string who, std::string text, std::chrono::sys_seconds at) {
  return LiveMessage{std::move(who), std::move(text), at, 3600, id, false};
}

// The export's 1709287200 is 2024-03-01 10:00 UTC, the same moment as the live copy of message 1,
// so both sources describe one message and must meet in one log.
TEST_F(TelegramLive, AnExportedChatAndItsLiveMessagesShareOneDayLog) {
  write_file(export_.path() / "ChatExport_2024-03-01/result.json",
             R"({"name": "Cleo", "type": "personal_chat", "id": 42, "messages": [
                  {"id": 1, "type": "message", "date_unixtime": "1709287200", "from": "Cleo", "text": "from the export"}]})");
  auto archive = filing::archive::Archive::open(export_.path());
  ASSERT_TRUE(archive) << archive.error().message();
  auto imported = import(drive(), *archive, {"persona", "mia"});
  ASSERT_TRUE(imported) << imported.error().message();

  // The sync knows the chat by a newer name; message 1 comes again beside a new one.
  file({"Cleo G", "personal_chat", 42}, {live(1, "Cleo", "from the export", utc(2024, 3, 1, 10)),
                                         live(2, "Mia", "live hello", utc(2024, 3, 1, 11))});
  // Lists everything beside the chat's folder, so a second folder made for the newer name "Cleo G"
  // would show up here. Id 42 has to lead back to "Cleo".
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(chat_folder().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Cleo"});
  const auto year = read_file(chat_folder() / "2024.md");
  // Three messages were handed in, one by the import and two live, but message 1 is the same in
  // both and counts once.
  EXPECT_NE(year.find("messages: 2\n"), std::string::npos) << year;
  EXPECT_NE(year.find("**Cleo**: from the export\n- 11:00 \u00b7 **Mia**: live hello\n"), std::string::npos) << year;

  // Nothing fetched: nothing written, not even a folder for a new chat.
  const auto before = snapshot(root());
  const auto idle = file({"Dan", "personal_chat", 77}, {});
  EXPECT_EQ(idle.added + idle.updated + idle.unchanged, 0u);
  EXPECT_EQ(snapshot(root()), before);
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/telegram/mia/Dan"));
}

// Chat 42 is filed in both runs, the second time under a new name, while chat 44 arrives with the
// name that 42 already holds. The id decides the folder, and the name only matters when a new
// folder is made.
TEST_F(TelegramLive, ARunKeepsItsStateOpenAndAnUnsavedRunStillResumesInItsFolders) {
  const auto at = utc(2024, 3, 1, 10);
  {
    auto run = LiveFiling::open(drive(), "persona", "mia");
    ASSERT_TRUE(run) << run.error().message();
    Report report;
    ASSERT_TRUE(run->file({"Cleo", "personal_chat", 42}, {live(1, "Cleo", "hi", at)}, report));
    ASSERT_TRUE(run->file({"Dan", "personal_chat", 43}, {live(1, "Dan", "yo", at)}, report));
    // Filing alone must not write the state file; that waits for `save`. What the second run knows
    // about chats 42 and 43 therefore has to come from elsewhere on the drive.
    EXPECT_FALSE(std::filesystem::exists(state::state_file(root(), "telegram persona mia")));
  }  // ended without a save, as a run that stopped
  // The first run has to be gone before this one opens, which is why it lives in a block of its
  // own.
  auto next = LiveFiling::open(drive(), "persona", "mia");
  ASSERT_TRUE(next) << next.error().message();
  Report report;
  // A known chat under a new name stays in its folder; a new chat of a taken name gets its own.
  ASSERT_TRUE(next->file({"Cleo G", "personal_chat", 42}, {live(2, "Cleo", "again", at + std::chrono::minutes(1))}, report));
  ASSERT_TRUE(next->file({"Cleo", "group", 44}, {live(1, "Eve", "new", at)}, report));
  ASSERT_TRUE(next->save());
  EXPECT_NE(read_file(chat_folder() / "2024.md").find("messages: 2\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/telegram/mia/Cleo (2)/2024.md"));
  auto saved = state::SourceState::load(drive(), "telegram persona mia");
  ASSERT_TRUE(saved);
  // Four messages were filed but three items are kept, one for each of the chats 42, 43 and 44.
  EXPECT_EQ(saved->items.size(), 3u);
  // Once the state is saved, the journal must be gone, so that a later run doesn't start from
  // leftovers.
  EXPECT_FALSE(std::filesystem::exists(state::journal_file(root(), "telegram persona mia")));
}

// The run is opened before Eve's chat exists on the drive, so what it read at the start is out of
// date by the time it files Eve itself. It must pick up the folder made meanwhile rather than make
// "Eve (2)".
TEST_F(TelegramLive, AChatAnotherProcessFiledMeanwhileKeepsItsOneFolder) {
  const auto at = utc(2024, 3, 1, 10);
  auto run = LiveFiling::open(drive(), "persona", "mia");
  ASSERT_TRUE(run) << run.error().message();
  Report report;
  ASSERT_TRUE(run->file({"Cleo", "personal_chat", 42}, {live(1, "Cleo", "hi", at)}, report));
  // Another filing of the account (an export's import) brings in Eve while the run goes on.
  file({"Eve", "personal_chat", 45}, {live(1, "Eve", "from elsewhere", at)});
  ASSERT_TRUE(run->file({"Eve", "personal_chat", 45}, {live(2, "Eve", "from the run", at + std::chrono::minutes(1))}, report));
  ASSERT_TRUE(run->save());
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/telegram/mia/Eve (2)"));
  EXPECT_NE(read_file(root() / "persona/telegram/mia/Eve/2024.md").find("messages: 2\n"), std::string::npos);
  auto saved = state::SourceState::load(drive(), "telegram persona mia");
  ASSERT_TRUE(saved);
  // Saving must neither lose the chat filed from outside nor enter it twice: 42 and 45 make two.
  EXPECT_EQ(saved->items.size(), 2u);
}

// The four names are tried in order, and the first with something left after cleaning wins. " @ "
// is empty once its spaces and sign are gone, so the next one, "  Mia  ", is used and trimmed.
// With nothing usable there is no name at all, not an empty one.
TEST(TelegramAccount, SignedInUsersAreNamedByTheRuleOfTheirExports) {
  using Names = std::tuple<std::optional<std::string_view>, std::optional<std::string_view>,
                           std::optional<std::string_view>, std::optional<std::string_view>>;
  const std::pair<Names, std::optional<std::string>> cases[] = {
      {{"@@mia_t", "Mia", "Me", "+49"}, "mia_t"},
      {{" @ ", "  Mia  ", "", std::nullopt}, "Mia"},
      {{std::nullopt, std::nullopt, std::nullopt, " +4912 "}, "+4912"},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  // `std::apply` spreads each tuple over the four parameters, so the order inside the tuple is the
  // order of preference.
  for (const auto& [names, expected] : cases)
    EXPECT_EQ(std::apply(live_account, names), expected) << expected.value_or("none");
}

}  // namespace
}  // namespace pemrik_core::testing
