/*
 * Checks how Syncer keeps the record of a connected account: adding it, naming it, disconnecting
 * it, moving it to another vault and choosing the parts read live. A test first writes settings,
 * secrets or sync state into a temporary drive, then makes one Syncer call and reads the outcome
 * back from the drive, the secrets held in memory or the call log of the fake services. Refusals
 * are compared by their full message, often together with the settings file's text to show that
 * nothing was written. The fakes stand in for the services, and their log grows through a whole
 * test, so call counts include earlier steps.
 */
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/syncer.hpp"

#include "../sync_fixture.hpp"
#include "fake_services.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

using pemrik_core::config::Connection;
using testing::read_file;

// Takes any result type and gives "no error" on success, so a refusal that didn't happen shows up
// as a plain text mismatch instead of reading an error that isn't there.
std::string error_of(const auto& result) { return result ? std::string("no error") : result.error().message(); }

class Records : public testing::SyncDriveTest {
protected:
  // The base class has to make the drive first, since the Syncer is built on it; that is also why
  // syncer_ is optional. Secrets that a test stores after this point are still seen by the Syncer.
  void SetUp() override {
    SyncDriveTest::SetUp();
    syncer_.emplace(Syncer::with_endpoints(drive(), secrets_, Endpoints::defaults()));
  }
  // Only builds the entry and saves nothing, unlike connect(), so that remember() can be tested as
  // the one that writes it.
  Connection make(std::string provider, std::string account, std::string vault, std::vector<std::string> services) {
    Connection c;
    c.provider = std::move(provider);
    c.account = std::move(account);
    c.vault = std::move(vault);
    c.services = std::move(services);
    return c;
  }
  // Gives the entries in the order of the settings, with the account's spelling and the vault, so
  // a replaced, moved or respelled entry shows in one comparison.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& c : settings().connection) out.push_back(c.key() + "@" + c.vault);
    return out;
  }
  // The raw text, for showing that a refused or empty change left the file exactly as it was.
  std::string settings_text() { return read_file(drive().config_file()); }

  pemrik_secrets::testing::MemorySecrets secrets_;
  testing::FakeServices fakes_;
  std::optional<Syncer> syncer_;
};

TEST_F(Records, RememberReplacesInItsVaultAndRefusesAnother) {
  ASSERT_TRUE(syncer_->remember(make("google", "ann@example.com", "personal", {"gmail"})));
  ASSERT_TRUE(syncer_->remember(make("github", "ann", "personal", {"repos"})));
  // Paused so that the next remember() has something to reset: the replaced entry must come back
  // running.
  ASSERT_TRUE(syncer_->set_paused("google:ann@example.com", true));
  ASSERT_TRUE(syncer_->remember(make("google", "Ann@Example.com", "personal", {"gmail", "drive"})));
  // The account matches without regard to case, so there are two entries and not three. The new
  // one goes to the end and brings its own spelling.
  EXPECT_EQ(keys(), (std::vector<std::string>{"github:ann@personal", "google:Ann@Example.com@personal"}));
  EXPECT_EQ(syncer_->is_paused("google:ann@example.com"), false);

  const std::string before = settings_text();
  // The same account in another vault is refused, because replacing the entry would leave its data
  // behind in the first vault.
  EXPECT_EQ(error_of(syncer_->remember(make("google", "ann@example.com", "work", {"gmail"}))),
            "This account is already connected in personal. Use Move to vault in Connections to move its data first.");
  EXPECT_EQ(settings_text(), before);
}

// "ann" fits both entries, as case doesn't count in account names. Each operation has to refuse
// rather than pick one, and the message spells the choices as the settings do.
TEST_F(Records, AnAccountSharedByTwoProvidersMustBeNamedWithItsProvider) {
  connect("google", "ann", "personal", {"gmail"});
  connect("github", "Ann", "personal", {"repos"});
  const std::string ambiguous = "ann is connected more than once \u2014 say which one: google:ann or github:Ann";
  EXPECT_EQ(error_of(syncer_->disconnect("ann")), ambiguous);
  EXPECT_EQ(error_of(syncer_->account_folders("ann")), ambiguous);
  EXPECT_EQ(error_of(syncer_->move_vault("ann", "work")), ambiguous);
  EXPECT_EQ(error_of(syncer_->set_live("ann", {}, std::nullopt, false)), ambiguous);
  // Case is ignored in the account but not in the provider: "GOOGLE:ann" finds nothing, while
  // "google:ANN" below finds the entry.
  EXPECT_EQ(error_of(syncer_->is_paused("GOOGLE:ann")), "GOOGLE:ann isn't connected");

  auto folders = syncer_->account_folders("google:ANN");
  ASSERT_TRUE(folders);
  std::vector<std::string> shown;
  for (const auto& f : *folders) shown.push_back(f.str());
  // Google gives a folder for each of its five parts although just gmail is connected here, and
  // the paths use the spelling of the settings, not of the request.
  EXPECT_EQ(shown, (std::vector<std::string>{"/personal/gmail/ann", "/personal/drive/ann", "/personal/calendar/ann",
                                             "/personal/contacts/ann", "/personal/youtube/ann"}));
  EXPECT_EQ(syncer_->account_folders("github:ann").value().front().str(), "/personal/github/Ann");
}

TEST_F(Records, DisconnectRemovesTheEntryAndItsSecret) {
  connect("telegram", "Tom", "personal", {"chats"});
  connect("whatsapp", "me", "personal", {"chats"});
  connect("github", "gil", "personal", {"repos"});
  ASSERT_TRUE(secrets_.set("telegram:tom", "session-text"));
  ASSERT_TRUE(secrets_.set("whatsapp:me", "kept"));
  ASSERT_TRUE(secrets_.set("github:gil", "token"));
  // Without a Telegram app no sign-out is tried, and the disconnect goes on.
  ASSERT_TRUE(syncer_->disconnect("telegram:tom"));
  EXPECT_TRUE(fakes_.calls().empty());
  ASSERT_TRUE(syncer_->disconnect("whatsapp:me"));
  EXPECT_EQ(keys(), (std::vector<std::string>{"github:gil@personal"}));
  // The secret of "Tom" is found under its lower-case name and removed. WhatsApp's disconnect
  // drops the entry but leaves a secret of that name alone.
  EXPECT_EQ(secrets_.all(), (std::map<std::string, std::string>{{"github:gil", "token"}, {"whatsapp:me", "kept"}}));

  connect("telegram", "tom", "personal", {"chats"});
  ASSERT_TRUE(secrets_.set("telegram:tom", "session-text"));
  // With an app in the settings the sign-out can be tried, so the same disconnect now makes a
  // call.
  edit([](pemrik_core::config::Config& s) { s.telegram = pemrik_core::config::TelegramApp{1, std::string(32, 'a')}; });
  ASSERT_TRUE(syncer_->disconnect("tom"));
  // The sign-out receives the session text, so the secret must be read before it is deleted.
  EXPECT_EQ(fakes_.calls(), (std::vector<std::string>{"telegram sign out session-text"}));
  EXPECT_EQ(secrets_.all().count("telegram:tom"), 0u);
  EXPECT_EQ(error_of(syncer_->disconnect("tom")), "tom isn't connected");
}

TEST_F(Records, MovingAnAccountCopiesItsRecordsToTheOtherVault) {
  connect("google", "Ann", "personal", {"gmail", "calendar"});
  using pemrik_core::state::ItemState;
  using pemrik_core::state::SourceState;
  // The Gmail and Drive sync states (their members in their records' order, not sorted), the
  // mail filer's import state and a calendar's month ledger.
  const auto gmail_state = [](std::string_view vault) {
    return fmt::format(R"({{"history_id":"7","fetched":["m1"],"retry":[],"paths":{{"m1":"/{}/gmail/Ann/2024/05/01 hello"}},"recent_only":false}})",
                       vault);
  };
  const auto drive_state = [](std::string_view vault) {
    return fmt::format(R"({{"page_token":"p","root_id":"r","folders":{{"f":{{"name":"Docs","parent":"r"}}}},)"
                       R"("files":{{"d1":{{"path":"/{}/drive/Ann/Docs/a.txt","modified":"2024-05-01T10:00:00Z",)"
                       R"("parent":"f","name":"a.txt","place":["Docs","a.txt"],"size":3}}}},"failed":{{}},"folders_learned":true}})",
                       vault);
  };
  ASSERT_TRUE(state::save_text(drive(), "sync gmail personal Ann", gmail_state("personal")));
  ASSERT_TRUE(state::save_text(drive(), "sync drive personal Ann", drive_state("personal")));
  // c1 has a folder, whose month ledger must move too; c2 has none and must not stop the move.
  ASSERT_TRUE(state::save_text(drive(), "sync calendar personal Ann", R"({"calendars":{"c1":{"folder":"Home"},"c2":{}}})"));
  SourceState filer;
  ASSERT_TRUE(filer.record(drive(), "gmail personal Ann", "<m1@x>", ItemState{"/personal/gmail/Ann/2024/05/01 hello", {}}));
  ASSERT_TRUE(filer.save(drive(), "gmail personal Ann"));
  pemrik_core::ingest::ledger::Ledger home;
  // The literal is split before "Ann" because a hex escape takes in every hex digit that follows:
  // \x1fA would be read as one character. "Home" and "personal" begin with no hex digit and need
  // no split.
  home.name = "calendar\x1fpersonal\x1f" "Ann\x1fHome";
  // 1714548600 is 2024-05-01 07:30 UTC, so the event goes into the ledger file for 2024-05 that is
  // looked for after the move.
  home.add(std::chrono::sys_seconds(std::chrono::seconds(1714548600)), "e1", "Dentist");
  pemrik_core::filing::Report report;
  ASSERT_TRUE(std::move(home).write(drive(), pemrik_core::vpath::parse("/personal/calendar/Ann/Home").value(),
                                    "Home", "Google Calendar", report));

  EXPECT_EQ(error_of(syncer_->move_vault("google:ann", "elsewhere")), "unknown vault \"elsewhere\"");
  const std::string before = settings_text();
  // Moving to the vault the account is already in succeeds and leaves the file untouched.
  ASSERT_TRUE(syncer_->move_vault("google:ann", "personal"));
  EXPECT_EQ(settings_text(), before);

  ASSERT_TRUE(syncer_->move_vault("google:ann", "work"));
  EXPECT_EQ(settings().connection_for("google", "ann")->vault, "work");
  // The vault is part of a state's name as well as of the paths inside, so the record must turn up
  // under the new name with rewritten paths.
  EXPECT_EQ(state::load_text(drive(), "sync gmail work Ann").value(), std::optional(gmail_state("work")));
  EXPECT_EQ(state::load_text(drive(), "sync drive work Ann").value(), std::optional(drive_state("work")));
  auto moved_filer = SourceState::load(drive(), "gmail work Ann");
  ASSERT_TRUE(moved_filer);
  EXPECT_EQ(moved_filer->items.at("<m1@x>").path, "/work/gmail/Ann/2024/05/01 hello");
  // The ledger's file name is derived from its full name, vault included, so the moved file has to
  // be looked up with a newly made prefix.
  const auto prefix = pemrik_core::ingest::ledger::file_prefix("calendar\x1fwork\x1f" "Ann\x1fHome");
  EXPECT_TRUE(std::filesystem::exists(drive().state_dir() / (prefix + "2024-05.json")));
  // The old records stay where they were.
  EXPECT_TRUE(state::load_text(drive(), "sync gmail personal Ann").value());
  // The move copies and doesn't take away: the old import state still has its one item.
  EXPECT_EQ(SourceState::load(drive(), "gmail personal Ann").value().items.size(), 1u);
}

TEST_F(Records, MovingAnAccountWithoutRecordsOnlyChangesItsVault) {
  connect("telegram", "tia", "personal", {"chats"});
  ASSERT_TRUE(syncer_->move_vault("telegram:tia", "work"));
  EXPECT_EQ(keys(), (std::vector<std::string>{"telegram:tia@work"}));

  // A chat's years follow its item in the import state.
  connect("whatsapp", "me", "personal", {"chats"});
  pemrik_core::state::SourceState chats;
  // The item's key "Bob" is what leads to the year file: its name is made from "whatsapp personal
  // me", "Bob" and 2024. Without this item the move would have nothing to find the file by.
  ASSERT_TRUE(chats.record(drive(), "whatsapp personal me", "Bob", {"/personal/whatsapp/me/Bob", {}}));
  ASSERT_TRUE(chats.save(drive(), "whatsapp personal me"));
  const auto year_file = [&](std::string_view vault) {
    return drive().state_dir() /
           pemrik_core::ingest::day_logs::state_name(fmt::format("whatsapp {} me Bob", vault), 2024);
  };
  testing::write_file(year_file("personal"), "{}");
  ASSERT_TRUE(syncer_->move_vault("whatsapp:me", "work"));
  EXPECT_TRUE(std::filesystem::exists(year_file("work")));
}

TEST_F(Records, SetLiveChecksThePartsAndKeepsRecentDaysForGmailOnly) {
  connect("google", "gus", "personal", {"gmail", "drive", "contacts"});
  // The repeated "gmail" must be stored once. With Gmail live and no days given, recent_days
  // becomes an explicit 0 and not an absent value.
  auto live = syncer_->set_live("google:gus", {"gmail", "gmail", "drive"}, std::nullopt, false);
  ASSERT_TRUE(live) << error_of(live);
  EXPECT_EQ(live->live, (std::vector<std::string>{"gmail", "drive"}));
  EXPECT_EQ(live->recent_days, 0u);
  // Written to the file: read back from it.
  EXPECT_EQ(settings().connection_for("google", "gus")->live, (std::vector<std::string>{"gmail", "drive"}));
  EXPECT_NE(settings_text().find("recent_days = 0"), std::string::npos);

  EXPECT_EQ(syncer_->set_live("google:gus", {"gmail"}, 30, false).value().recent_days, 30u);
  // Giving no number keeps the 30 set just before; the 0 above came about because nothing had been
  // stored yet.
  EXPECT_EQ(syncer_->set_live("google:gus", {"gmail"}, std::nullopt, false).value().recent_days, 30u);
  // With no live part left the number of days goes too, so a later start doesn't inherit the old
  // 30.
  auto cleared = syncer_->set_live("google:gus", {}, std::nullopt, false);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->live.empty());
  EXPECT_FALSE(cleared->recent_days);

  const std::string before = settings_text();
  // calendar isn't connected and contacts is, yet both get the same answer: what counts is which
  // parts the provider can read live.
  EXPECT_EQ(error_of(syncer_->set_live("gus", {"calendar"}, std::nullopt, false)),
            "invalid settings: google:gus can't read \"calendar\" live \u2014 only gmail, drive");
  EXPECT_EQ(error_of(syncer_->set_live("gus", {"contacts"}, std::nullopt, false)),
            "invalid settings: google:gus can't read \"contacts\" live \u2014 only gmail, drive");
  connect("telegram", "tia", "personal", {"chats"});
  EXPECT_EQ(error_of(syncer_->set_live("tia", {"chats"}, std::nullopt, false)),
            "invalid settings: telegram:tia can't read \"chats\" live \u2014 only nothing");
  // The last argument was false throughout, so no copies were to be removed and no service was
  // called.
  EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(Records, RemovingCopiesComesAfterTheLivePartsAreSaved) {
  connect("google", "gus", "personal", {"gmail", "drive"});
  edit([](pemrik_core::config::Config& s) { s.google = pemrik_core::config::GoogleApp{"id", "secret"}; });
  // Removing copies needs the stored sign-in, so without one the request ends before any service
  // is called; the count of calls below relies on that.
  EXPECT_EQ(error_of(syncer_->set_live("gus", {"gmail"}, std::nullopt, true)), Error(error::SignInExpired{}).message());
  ASSERT_TRUE(secrets_.set("google:gus", "refresh"));
  // Makes the Gmail removal fail, which also keeps the Drive removal from running: this attempt
  // adds one call to the log.
  fakes_.removal = fail(error::Api{"400 Bad Request: no"});
  EXPECT_EQ(error_of(syncer_->set_live("gus", {"gmail", "drive"}, std::nullopt, true)), "Google said: 400 Bad Request: no");
  // The live parts stand although the removal failed halfway.
  EXPECT_EQ(settings().connection_for("google", "gus")->live, (std::vector<std::string>{"gmail", "drive"}));
  fakes_.removal = {};
  ASSERT_TRUE(syncer_->set_live("gus", {"gmail", "drive"}, std::nullopt, true));
  const auto calls = fakes_.calls();
  // One call from the failed attempt and two from this one, Gmail then Drive, so calls[1] is the
  // first of the successful attempt.
  ASSERT_EQ(calls.size(), 3u);
  // No recent days: every copy is older than the cut-off, the latest day there is.
  EXPECT_EQ(calls[1], "remove gmail gus refresh " + std::to_string(static_cast<int>(std::chrono::year::max())));
  EXPECT_EQ(calls[2], "remove drive gus");
  // Nothing is live any more, so there are no copies to remove and the count stays at 3.
  ASSERT_TRUE(syncer_->set_live("gus", {}, std::nullopt, true));
  EXPECT_EQ(fakes_.calls().size(), 3u);
}

}  // namespace
}  // namespace pemrik_sync
