// The account commands through pemrik-cmd over a real drive: details from real folders and
// last-sync records, pausing with its log entries, a sync through the real engine, moves
// that are refused, done, or undone after a folder couldn't move, and disconnects that keep
// or trash the data.
#include "connections_fixture.hpp"

#include "pemrik_desktop/sync_outcome.hpp"

#include "pemrik_core/removed.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pemrik_desktop::testing {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;

// Checks each command from two sides: by what the commands answer and by what the drive then holds
// in its settings, its folders and its list of removed paths.
class Accounts : public ConnectionsTest {
protected:
  // Asks through the command, as the window would. A key that is not listed fails the test,
  // because the false returned with it would otherwise satisfy an EXPECT_FALSE.
  bool paused(const std::string& key) {
    auto details = nlohmann::json::parse(cmd().call("connection_details"))["ok"];
    for (const auto& one : details)
      if (one["key"] == key) return one["paused"];
    ADD_FAILURE() << key << " not listed";
    return false;
  }
  // Compares the account without its provider, so github:ann is looked up as ann. An unknown
  // account gives an empty string, which matches no vault.
  std::string vault_of(const std::string& account) {
    for (const auto& connection : settings().connection)
      if (connection.account == account) return connection.vault;
    return "";
  }
  // The raw text of the list, expected to be empty as long as nothing was marked as removed.
  std::string removed() { return read_file(root() / ".pemrik" / "removed.json"); }
};

TEST_F(Accounts, DetailsCountTheFilesBelowEachFolderAndShowAFailedLastSync) {
  connect("github:ann", "personal", {"repos"});
  connect("google:ann@example.com", "work", {"gmail"});
  // Five bytes here and three in the folder below make the 2 files and 8 bytes of the reply; the
  // empty folder adds nothing.
  put("/personal/github/ann/a.md", "12345");
  put("/personal/github/ann/deeper/b.md", "123");
  fs::create_directories(at("/personal/github/ann/empty"));
  // Recorded under other letters on purpose: the problem must still turn up at github:ann.
  SyncOutcome::remember(drive(), "GitHub:Ann", false, "github:ann — GitHub refused the token");
  // The Google account syncs only Gmail, yet all five folders it could fill are listed. None of
  // them exists, which counts as 0 files and is no error.
  EXPECT_EQ(cmd().call("connection_details"),
            R"({"ok":[{"key":"github:ann","paused":false,"files":2,"bytes":8,"folders":["/personal/github/ann"],)"
            R"("problem":"github:ann — GitHub refused the token"},)"
            R"({"key":"google:ann@example.com","paused":false,"files":0,"bytes":0,"folders":["/work/gmail/ann@example.com",)"
            R"("/work/drive/ann@example.com","/work/calendar/ann@example.com","/work/contacts/ann@example.com",)"
            R"("/work/youtube/ann@example.com"],"problem":null}]})");
}

TEST_F(Accounts, PausingIsLoggedEachTimeAndSyncNowSkipsThePausedAccount) {
  connect("github:ann", "personal", {"repos"});
  EXPECT_EQ(cmd().call("pause_connection", R"({"account":"github:ann","paused":true})"), R"({"ok":null})");
  // The second pause changes nothing but is still logged, hence the repeated entry below.
  EXPECT_EQ(cmd().call("pause_connection", R"({"account":"github:ann","paused":true})"), R"({"ok":null})");
  EXPECT_TRUE(paused("github:ann"));
  // Without an account the command goes through all connections. The only one is paused, so no
  // line comes back.
  EXPECT_EQ(cmd().call("sync_now"), R"({"ok":[]})");
  EXPECT_EQ(cmd().call("pause_connection", R"({"account":"github:ann","paused":false})"), R"({"ok":null})");
  // Oldest first. The sync between pausing and resuming left no entry.
  EXPECT_EQ(activity(), (std::vector<std::string>{"sync Paused sync for github:ann", "sync Paused sync for github:ann",
                                                  "sync Resumed sync for github:ann"}));
  EXPECT_EQ(cmd().call("pause_connection", R"({"account":"github:zed","paused":true})"),
            R"({"error":"github:zed isn't connected"})");
}

TEST_F(Accounts, SyncNowRunsTheEngineAndRemembersTheLine) {
  connect("github:ann", "personal", {"repos"});
  // No token is stored for the account.
  const std::string line = "github:ann — the GitHub sign-in has expired or was revoked — connect the account again";
  EXPECT_EQ(cmd().call("sync_now", R"({"account":"github:ann"})"), R"({"ok":[")" + line + R"("]})");
  // The same line reaches the user three ways: as the answer, as the remembered problem and as the
  // event, where dump adds the JSON quotes.
  EXPECT_EQ(SyncOutcome::problem(drive(), "github:ann"), line);
  EXPECT_EQ(events("sync-done"), (std::vector<std::string>{R"({"event":"sync-done","payload":)" + nlohmann::json(line).dump() + "}"}));
  // A key that names no connection ends the step before any run.
  EXPECT_EQ(cmd().call("sync_now", R"({"account":"github:zed"})"), R"({"error":"github:zed isn't connected"})");
}

TEST_F(Accounts, MovesThatCannotBeDoneAreRefusedBeforeAnythingMoves) {
  connect("github:ann", "personal", {"repos"});
  put("/personal/github/ann/a.md", "a");
  EXPECT_EQ(cmd().call("move_connection", R"({"account":"github:ann","vault":"elsewhere"})"),
            R"({"error":"Choose an existing vault."})");
  // To its own vault: nothing changes, not even the pause flag.
  EXPECT_EQ(cmd().call("move_connection", R"({"account":"github:ann","vault":"personal"})"), R"({"ok":null})");
  EXPECT_FALSE(paused("github:ann"));
  // The settings know nothing of this folder; data on the disk is enough to refuse the move, as
  // two sets of files would otherwise mix.
  put("/work/github/ann/old.md", "b");
  EXPECT_EQ(cmd().call("move_connection", R"({"account":"github:ann","vault":"work"})"),
            R"({"error":"/work/github/ann already has data. Choose another vault."})");
  // Cleared so that the next refusal can only be about the link.
  fs::remove_all(at("/work/github/ann"));
  fs::rename(at("/personal/github/ann"), temp_.path() / "outside");
  // The data now lies outside the drive, with just a link in its place.
  fs::create_symlink(temp_.path() / "outside", at("/personal/github/ann"));
  EXPECT_EQ(cmd().call("move_connection", R"({"account":"github:ann","vault":"work"})"),
            R"({"error":"/personal/github/ann is a link; it cannot be moved."})");
  EXPECT_EQ(vault_of("ann"), "personal");
  // A refused move leaves the account syncing, unlike one that fails halfway, which leaves it
  // paused.
  EXPECT_FALSE(paused("github:ann"));
}

TEST_F(Accounts, AMoveTakesTheFoldersAndTheirRemovalsAlong) {
  connect("github:ann", "personal", {"repos"});
  put("/personal/github/ann/kept.md", "k");
  // The name annie begins with ann, so comparing paths as plain text would take this folder along.
  // Only whole path parts may match.
  put("/personal/github/annie/other.md", "o");
  // One removal for each account, to tell the one that must follow the move from the one that must
  // not.
  pemrik_core::testing::write_file(root() / ".pemrik" / "removed.json",
                                   R"(["/personal/github/ann/gone.md","/personal/github/annie/y.md"])");
  EXPECT_EQ(cmd().call("move_connection", R"({"account":"github:ann","vault":"work"})"), R"({"ok":null})");
  EXPECT_EQ(read_file(at("/work/github/ann/kept.md")), "k");
  EXPECT_FALSE(fs::exists(at("/personal/github/ann")));
  EXPECT_TRUE(fs::exists(at("/personal/github/annie/other.md")));
  EXPECT_EQ(vault_of("ann"), "work");
  // Success has to leave the account unpaused, or its sync would stop without a word.
  EXPECT_FALSE(paused("github:ann"));
  const auto is_removed = [&](const char* path) { return pemrik_core::removed::is_removed(drive(), pemrik_core::vpath::parse(path).value()); };
  EXPECT_TRUE(is_removed("/personal/github/ann/gone.md"));
  // The mark is copied to the new place, so the next sync doesn't bring gone.md back there. The
  // old path keeps its mark too.
  EXPECT_TRUE(is_removed("/work/github/ann/gone.md"));
  EXPECT_FALSE(is_removed("/work/github/ann/kept.md"));
  EXPECT_FALSE(is_removed("/work/github/annie/y.md"));
}

TEST_F(Accounts, AFolderThatCannotMoveUndoesTheMoveAndLeavesTheAccountPaused) {
  // Three services put the frozen one in the middle: a folder handled before it has to come back,
  // and one after it must stay where it is.
  connect("google:ann@example.com", "personal", {"gmail", "drive", "calendar"});
  for (const char* part : {"gmail", "drive", "calendar"}) put("/personal/" + std::string(part) + "/ann@example.com/x.md", part);
  // Nothing, not even the superuser, renames an entry of an immutable folder.
  const std::string frozen = at("/personal/drive").string();
  // The parent is frozen, not the account's folder, since a rename changes the folder that holds
  // the entry. Where the flag can't be set, the test is skipped.
  if (std::system(("chattr +i '" + frozen + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "chattr isn't available here";
  // The answer is kept and the flag lifted before anything is checked, so that the temporary
  // folder can be deleted however the checks end.
  const std::string answer = cmd().call("move_connection", R"({"account":"google:ann@example.com","vault":"work"})");
  (void)std::system(("chattr -i '" + frozen + "'").c_str());
  // Only both ends of the sentence are fixed; the reason in between depends on the system.
  EXPECT_TRUE(answer.starts_with(R"({"error":")") && answer.ends_with(R"(. Sync stays paused."})")) << answer;
  for (const char* part : {"gmail", "drive", "calendar"}) {
    // Each file holds the name of its service, so a folder put back in the wrong place would show.
    EXPECT_EQ(read_file(at("/personal/" + std::string(part) + "/ann@example.com/x.md")), part);
    EXPECT_FALSE(fs::exists(at("/work/" + std::string(part) + "/ann@example.com"))) << part;
  }
  EXPECT_EQ(vault_of("ann@example.com"), "personal");
  EXPECT_TRUE(paused("google:ann@example.com"));
}

TEST_F(Accounts, DisconnectingKeepsTheDataOrTrashesIt) {
  connect("github:ann", "personal", {"repos"});
  connect("github:bob", "personal", {"repos"});
  connect("github:cat", "work", {"repos"});
  put("/personal/github/ann/a.md", "a");
  put("/personal/github/bob/b.md", "b");
  EXPECT_EQ(cmd().call("disconnect_connection", R"({"account":"github:ann","deleteData":false})"), R"({"ok":null})");
  EXPECT_EQ(read_file(at("/personal/github/ann/a.md")), "a");
  // Data that was kept is not marked as removed either.
  EXPECT_EQ(removed(), "");

  EXPECT_EQ(cmd().call("disconnect_connection", R"({"account":"github:bob","deleteData":true})"), R"({"ok":null})");
  EXPECT_FALSE(fs::exists(at("/personal/github/bob")));
  // The trash is the one below the test's own home, and the folder arrives there under its last
  // name, bob.
  EXPECT_EQ(read_file(home() / ".local/share/Trash/files/bob/b.md"), "b");
  // Folders that were never made are only marked.
  EXPECT_EQ(cmd().call("disconnect_connection", R"({"account":"github:cat","deleteData":true})"), R"({"ok":null})");
  // Compared as parsed JSON, so the layout of the file doesn't matter. Ann's folder is missing
  // from the list because her data was kept.
  EXPECT_EQ(nlohmann::json::parse(removed()), nlohmann::json::parse(R"(["/personal/github/bob","/work/github/cat"])"));
  EXPECT_TRUE(settings().connection.empty());
  EXPECT_EQ(cmd().call("connection_details"), R"({"ok":[]})");
  const auto log = activity();
  // All three are logged, whatever happened to their data; only the start of each line is
  // compared.
  EXPECT_EQ(std::ranges::count_if(log, [](const auto& line) { return line.starts_with("disconnect Disconnected github:"); }), 3);
}

}  // namespace
}  // namespace pemrik_desktop::testing
