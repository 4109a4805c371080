/*
 * Checks the connector catalogue against the lists that must agree with it, then runs import()
 * with stub importers and with the real ones. import() looks up the connector id and the vault
 * first, runs the two preparation hooks next and only then reads what was picked; the tests tell
 * these stages apart by counting hook calls. The importers set by install() belong to no drive and
 * outlive a test, so whoever installs some has to put a default Importers back. The last part
 * compares the counts in an import's report with what a filing watch on the drive was told
 * meanwhile.
 */
#include "pemrik_core/connectors.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/services.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/folder.hpp"
#include "pemrik_core/ingest/google_drive.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>

namespace pemrik_core::connectors {
namespace {

TEST(Catalogue, JsonHasEveryRowWithItsFieldsInOrder) {
  // The ordered variant keeps keys as they were written. Plain nlohmann::json sorts them by name,
  // and the comparison with fields would then fail for rows that are right.
  const auto rows = nlohmann::ordered_json::parse(catalogue_json());
  // A new row needs both counts of 46 changed, and the index 45 below if it becomes the last one.
  ASSERT_EQ(rows.size(), 46u);
  const std::vector<std::string> fields = {"id",      "name", "category", "service", "brings",        "steps",
                                           "url",     "accepts", "live",  "default_vault", "unit"};
  // A closed list: a row with a new category fails until the category is added here too.
  const std::set<std::string> categories = {"ai",    "email", "messages", "social", "media", "notes",
                                            "google", "files", "browsing", "money", "health", "shopping"};
  std::set<std::string> ids;
  for (const auto& row : rows) {
    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    // Comparing whole vectors catches a missing, an extra and a misplaced field at once.
    EXPECT_EQ(keys, fields) << row["id"];
    ids.insert(row["id"].get<std::string>());
    EXPECT_TRUE(categories.count(row["category"].get<std::string>())) << row["id"];
    EXPECT_FALSE(row["steps"].empty()) << row["id"];
    EXPECT_TRUE(row["url"].is_null() || row["url"].get<std::string>().starts_with("https://")) << row["id"];
    // The unit is a pair of singular and plural, such as "chat" and "chats".
    EXPECT_EQ(row["unit"].size(), 2u);
    // An opening brace in a step would mean template text that was never filled in.
    for (const auto& step : row["steps"]) EXPECT_EQ(step.get<std::string>().find('{'), std::string::npos) << step;
  }
  // The set drops duplicates, so 46 here as well as in rows means that no two rows share an id.
  EXPECT_EQ(ids.size(), 46u);
  EXPECT_EQ(rows[0]["id"], "chatgpt");
  EXPECT_EQ(rows[45]["id"], "folder");

  const auto whatsapp = nlohmann::ordered_json::parse(to_json(*find("whatsapp")));
  EXPECT_TRUE(whatsapp["url"].is_null());
  EXPECT_EQ(whatsapp["live"], "whatsapp");
  EXPECT_EQ(whatsapp["unit"], nlohmann::ordered_json::array({"chat", "chats"}));
  const auto folder = nlohmann::ordered_json::parse(to_json(*find("folder")));
  // A connector that accepts no file types still has the field, as an empty array and not as null.
  EXPECT_EQ(folder["accepts"], nlohmann::ordered_json::array());
  EXPECT_EQ(folder["service"], "local");
  const auto slack = nlohmann::ordered_json::parse(to_json(*find("slack")));
  EXPECT_EQ(slack["default_vault"], "work");
  EXPECT_EQ(slack["category"], "messages");
}

// The drive tools below the imports read the ids from filing/'s plain list.
TEST(Catalogue, ServiceListHasEveryRowsIdInOrder) {
  std::vector<std::string_view> ids;
  for (const auto& row : all()) ids.push_back(row.id);
  // Comparing vectors makes the order count too: the same ids in another order fail.
  EXPECT_EQ(ids, std::vector<std::string_view>(filing::kServiceIds.begin(), filing::kServiceIds.end()));
}

// ... and the folders of the rows that file under another name than their id from the second.
TEST(Catalogue, ServiceFoldersAreEveryRowsFolderThatIsNotAnId) {
  // Sets, because several rows may file under one folder and the order carries no meaning here.
  // The row "folder", for one, files under "local".
  std::set<std::string_view> others;
  for (const auto& row : all())
    if (std::find(filing::kServiceIds.begin(), filing::kServiceIds.end(), row.service) == filing::kServiceIds.end())
      others.insert(row.service);
  EXPECT_EQ(others, std::set<std::string_view>(filing::kServiceFolders.begin(), filing::kServiceFolders.end()));
}

// Only the ends are trimmed. The inner space of "google drive" is not turned into a hyphen, so
// that connector's display name does not find it, while "Google-Drive" does once it is lowered.
TEST(Catalogue, FindTrimsAndLowersAsciiOnly) {
  ASSERT_NE(find(" ChatGPT "), nullptr);
  EXPECT_EQ(find(" ChatGPT ")->id, "chatgpt");
  EXPECT_EQ(find("Google-Drive")->name, "Google Drive");
  EXPECT_EQ(find("google drive"), nullptr);
  EXPECT_EQ(find(""), nullptr);
}

// Stub importers that leave traces: a count of preparations, lines in the report and a record of
// the gmail calls. Tests read these to see what import() called and what it passed on.
class ImportTest : public pemrik_core::testing::DriveTest {
protected:
  void SetUp() override {
    // The base has to run first, since it makes the drive that the tests import into.
    DriveTest::SetUp();
    Importers importers;
    // The two hooks write to different lists of the report, info here and warnings in the next, so
    // a test can see that both lists are carried over.
    importers.refresh_texts = [this](const Drive&, filing::Report& report) -> Result<bool> {
      ++preparations;
      report.info.push_back("texts refreshed");
      return false;
    };
    importers.catch_up_photos = [this](const Drive&, filing::Report& report) -> Status {
      ++preparations;
      report.warnings.push_back("photo index caught up");
      // A number no importer here would reach. If the preparation's counters were merged into the
      // result, added would be 102 and not 3 for the export folder.
      report.added = 99;
      return {};
    };
    importers.gmail = [this](const Drive&, const std::filesystem::path& file, std::string_view vault,
                             std::string_view name) -> Result<filing::Report> {
      gmail_calls.push_back(file.filename().string() + " " + std::string(vault) + " " + std::string(name));
      return filing::Report{};
    };
    // Reports the number of archive entries as added, and the account it was given, so a test can
    // check both without a real export.
    importers.by_id["chatgpt"] = [](const Drive&, filing::archive::Archive& archive,
                                    const filing::Target& target) -> Result<filing::Report> {
      filing::Report report;
      report.added = archive.entries().size();
      report.info.push_back("chats into " + filing::account(target));
      return report;
    };
    // Gets as far as the importer and fails there, which shows that its error comes back to the
    // caller unchanged.
    importers.by_id["claude"] = [](const Drive&, filing::archive::Archive&, const filing::Target&) -> Result<filing::Report> {
      return fail(error::Import{"the export is damaged"});
    };
    install(std::move(importers));
    // Real picks: an empty folder and an export folder of three files.
    std::filesystem::create_directories(picks() / "empty");
    for (const char* name : {"conversations.json", "user.json", "chat.html"})
      pemrik_core::testing::write_file(picks() / "export" / name, "{}");
  }
  std::filesystem::path picks() const { return folder_.path() / "picks"; }
  // The stubs capture this, so they must be replaced before the fixture is destroyed, or a later
  // import would call into a dead object.
  void TearDown() override { install(Importers{}); }

  // Both hooks count here: 2 means that both ran, 0 that the import was refused before them.
  int preparations = 0;
  // One line per call, with file name, vault and account joined by spaces.
  std::vector<std::string> gmail_calls;
};

// Every row of this build can be brought in; a kind loses that only with its importer.
TEST(Catalogue, EveryRowIsImportableWhileItsImporterIsThere) {
  for (const auto& row : all()) EXPECT_TRUE(importable(row)) << row.id;
  Importers none;
  // A default Importers already carries a mailbox importer, so taking it away needs an explicit
  // null.
  none.gmail = nullptr;
  install(std::move(none));
  EXPECT_FALSE(importable(*find("gmail")));
  EXPECT_TRUE(importable(*find("folder")));
  // Works on a copy, so the catalogue's own row keeps its importer. With none of its own, the row
  // is importable only while one is installed under its id, as the two checks of bare show.
  Connector bare = *find("chatgpt");
  bare.importer = nullptr;
  EXPECT_FALSE(importable(bare));
  Importers installed;
  installed.by_id["chatgpt"] = [](const Drive&, filing::archive::Archive&, const filing::Target&) -> Result<filing::Report> {
    return filing::Report{};
  };
  install(std::move(installed));
  EXPECT_TRUE(importable(bare));
  // A plain TEST has no TearDown, so the default set is put back by hand for the tests that
  // follow.
  install(Importers{});
}

TEST_F(ImportTest, RefusalsHaveTheirSentences) {
  // The vault's id and name differ only in case, so asking for "Work" shows that a target is
  // matched by exact id and not by the displayed name.
  edit([](config::Config& settings) {
    config::VaultDef work;
    work.id = "work";
    work.name = "Work";
    settings.vault.push_back(work);
  });
  struct Case {
    std::string id;
    std::string picked;
    std::string vault;
    std::string sentence;
    int preparations;
  };
  const std::string empty = (picks() / "empty").string();
  const std::string export_folder = (picks() / "export").string();
  // The last column tells how far each import got. An unknown id or vault is refused before any
  // preparation, and x.zip need not exist for that. The folder refusal, the empty pick and the
  // importer's own error come after both hooks. An unknown id is quoted as typed, with its leading
  // space kept and its quotes escaped.
  const std::vector<Case> cases = {
      {"nope", "x.zip", "persona", R"(there's no connector called "nope")", 0},
      {" say \"hi\"", "x.zip", "persona", R"(there's no connector called " say \"hi\"")", 0},
      {"Folder", "x", "persona", "a folder is copied with a destination: use import_folder", 2},
      {"chatgpt", "x.zip", "Work", "unknown vault \"Work\"", 0},
      {"chatgpt", empty, "work", empty + " has no files in it", 2},
      {"claude", export_folder, "work", "the export is damaged", 2},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so the count has to start again for each.
    preparations = 0;
    auto report = import(drive(), c.id, c.picked, filing::Target{c.vault, std::nullopt});
    ASSERT_FALSE(report) << c.id;
    EXPECT_EQ(report.error().message(), c.sentence) << c.id;
    EXPECT_EQ(preparations, c.preparations) << c.id;
  }
  // Callers can also tell this refusal by its type, without comparing the sentence.
  EXPECT_TRUE(import(drive(), "chatgpt", "x.zip", filing::Target{"Work", std::nullopt}).error().is<error::UnknownVault>());
}

TEST_F(ImportTest, ImporterReportGetsThePreparationLinesAfterItsOwn) {
  auto report = import(drive(), "ChatGPT", picks() / "export", filing::Target{"persona", " Ana "});
  ASSERT_TRUE(report) << report.error().message();
  // The hooks run before the importer, yet their lines come last. The account " Ana " reaches the
  // importer trimmed.
  EXPECT_EQ(report->info, (std::vector<std::string>{"chats into Ana", "texts refreshed"}));
  EXPECT_EQ(report->warnings, (std::vector<std::string>{"photo index caught up"}));
  EXPECT_EQ(report->added, 3u);  // the preparation's counters are not added
}

TEST_F(ImportTest, GmailMailboxIsHandedOverUnopenedWithTheTrimmedAccount) {
  // No such file exists, so success shows that import() passes the path on without opening it. A
  // blank account and a missing one both become "me".
  ASSERT_TRUE(import(drive(), "gmail", "/picks/All mail.mbox", filing::Target{"persona", "  ana@example.com "}));
  ASSERT_TRUE(import(drive(), "gmail", "/picks/All mail.mbox", filing::Target{"persona", "   "}));
  ASSERT_TRUE(import(drive(), "gmail", "/picks/All mail.mbox", filing::Target{"persona", std::nullopt}));
  EXPECT_EQ(gmail_calls, (std::vector<std::string>{"All mail.mbox persona ana@example.com",
                                                   "All mail.mbox persona me", "All mail.mbox persona me"}));
  // Without an installed one, the library's own mailbox importer reads the file.
  install(Importers{});
  // The system's own error text shows that the file was really opened this time. It relies on no
  // a.mbox in the working directory.
  EXPECT_EQ(import(drive(), "gmail", "a.mbox", filing::Target{"persona", std::nullopt}).error().message(),
            "can't open a.mbox: No such file or directory (os error 2)");
  Importers none;
  none.gmail = nullptr;
  install(std::move(none));
  EXPECT_EQ(import(drive(), "gmail", "a.mbox", filing::Target{"persona", std::nullopt}).error().message(),
            "Gmail can't be imported from a file");
}

// The drive's text stamp records that its texts follow the current rules: a new drive gets
// it with the first file an import writes, never from a refused import; a drive whose texts
// were made again under new rules gets it then, whatever the import does next.
class TextStamp : public pemrik_core::testing::DriveTest {};

TEST_F(TextStamp, ComesWithTheFirstFileWritten) {
  pemrik_core::testing::TempFolder picks;
  // The two files differ only in the last column's header: with Amount the import is refused, with
  // Gross it is accepted.
  pemrik_core::testing::write_file(picks.path() / "bad/a.csv", "Date,Time,Amount\n1/1/2024,00:00:00,1\n");
  pemrik_core::testing::write_file(picks.path() / "good/a.csv", "Date,Time,Gross\n1/1/2024,00:00:00,1\n");
  const auto stamp = drive().state_dir() / "text-version";
  const filing::Target target{"persona", std::nullopt};
  ASSERT_FALSE(import(drive(), "paypal", picks.path() / "bad", target));
  EXPECT_FALSE(std::filesystem::exists(stamp));
  ASSERT_TRUE(import(drive(), "paypal", picks.path() / "good", target));
  EXPECT_EQ(pemrik_core::testing::read_file(stamp), filing::current_text_version());

  // A UTF-16 file gets a UTF-8 text of its own when the drive's texts are made again.
  std::filesystem::remove(stamp);
  // The length 6 is needed because the text holds zero bytes, at which a plain C string would end.
  // The bytes are the little-endian UTF-16 mark FF FE and then "ok" in two bytes per letter.
  pemrik_core::testing::write_file(root() / "persona/old/u16.txt", std::string("\xff\xfeo\0k\0", 6));
  // The same refused import left no stamp on the new drive above. Here there are texts to make
  // again, and the stamp is written although the import itself still fails.
  ASSERT_FALSE(import(drive(), "paypal", picks.path() / "bad", target));
  EXPECT_EQ(pemrik_core::testing::read_file(stamp), filing::current_text_version());
}

// Real imports through a drive with a filing watch, which adds up the steps it is told of.
class WatchedImport : public pemrik_core::testing::DriveTest {
protected:
  Drive watched() {
    Drive copy = drive();
    // The callback captures the fixture, so the returned drive must not be used after the test
    // ends.
    copy.watch_filing([this](const Drive::Filed& step) {
      // Steps may be told from several threads, as when the products of a Takeout are filed beside
      // each other.
      const std::lock_guard hold(lock_);
      seen_.added += step.added;
      seen_.updated += step.updated;
      seen_.bytes_written += step.bytes_written;
      ++steps_;
    });
    return copy;
  }
  // The sum told since the last call, and how many steps made it.
  std::pair<Drive::Filed, int> taken() {
    const std::lock_guard hold(lock_);
    // Both values are read and reset under one lock, so the sum and the step count describe the
    // same steps.
    return {std::exchange(seen_, {}), std::exchange(steps_, 0)};
  }

  std::mutex lock_;
  Drive::Filed seen_;
  int steps_ = 0;
};

TEST_F(WatchedImport, EveryCountOfAnImportReachesTheWatchAsItGrows) {
  pemrik_core::testing::TempFolder picks;
  const std::string mail =
      "From 1@xxx Wed May 08 04:30:00 +0000 2024\nDelivered-To: ann@example.com\nFrom: bo@example.com\n"
      "Subject: Lunch\nDate: Wed, 08 May 2024 04:30:00 +0000\nMessage-ID: <lunch@example.com>\n"
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nNoon?\n--b\n"
      "Content-Type: text/plain; name=menu.txt\nContent-Disposition: attachment; filename=menu.txt\n\nSoup\n--b--\n\n";
  pemrik_core::testing::write_file(picks.path() / "all.mbox", mail);
  pemrik_core::testing::write_file(
      picks.path() / "takeout.zip",
      pemrik_core::testing::zip_of({
          {"Takeout/Mail/All mail Including Spam and Trash.mbox", mail},
          {"Takeout/Keep/Shopping.json", R"({"title":"Shopping","textContent":"milk","createdTimestampUsec":1700000000000000,)"
                                         R"("userEditedTimestampUsec":1700000000000000})"},
          {"Takeout/Drive/plan.txt", "Plan for the garden\n"},
          {"Takeout/Drive/seeds.txt", "Tomatoes and beans\n"},
      }));
  for (const char* name : {"a.txt", "b/c.txt"}) pemrik_core::testing::write_file(picks.path() / "Docs" / name, name);
  const filing::Target target{"persona", std::nullopt};

  // The mailbox's messages and attachments, the Takeout's products beside each other, a large
  // Drive file's streamed copy and a folder's copies: each counted by its own writer.
  const std::vector<std::pair<const char*, std::function<Result<filing::Report>(const Drive&)>>> cases = {
      {"gmail", [&](const Drive& into) { return import(into, "gmail", picks.path() / "all.mbox", target); }},
      {"takeout", [&](const Drive& into) { return import(into, "takeout", picks.path() / "takeout.zip", target); }},
      {"streamed",
       [&](const Drive& into) -> Result<filing::Report> {
         // Opened inside the case because each case runs twice and needs a fresh archive each
         // time.
         auto archive = filing::archive::Archive::open(picks.path() / "takeout.zip");
         if (!archive) return fail(archive.error());
         // A limit of 0 sends even these tiny files down the streaming path. The account
         // "streamed" gives them a folder of their own; under the previous case's account they
         // would already be there and nothing would be added.
         return ingest::google_drive::import_with(into, *archive, filing::Target{"persona", "streamed"}, {.stream_above = 0});
       }},
      {"folder",
       [&](const Drive& into) {
         return ingest::folder::import_folder(into, picks.path() / "Docs", *vpath::parse("/persona/local/Docs"));
       }},
  };
  // The cases run one after another on the same drive, so each needs a destination where it still
  // has something to add.
  for (const auto& [name, run] : cases) {
    auto report = run(watched());
    ASSERT_TRUE(report) << name << ": " << report.error().message();
    const auto [seen, steps] = taken();
    // Without this, an import that filed nothing would pass the comparisons below as 0 against 0.
    EXPECT_GT(report->added, 0u) << name;
    EXPECT_EQ(seen.added, report->added) << name;
    EXPECT_EQ(seen.updated, report->updated) << name;
    EXPECT_EQ(seen.bytes_written, report->bytes_written) << name;
    // More than one step shows that the counts arrive while the import runs and not as one total
    // at its end.
    EXPECT_GT(steps, 1) << name;
    // Again: nothing is filed, so nothing is told.
    ASSERT_TRUE(run(watched())) << name;
    // Checks the number of steps and not the sums, so even a step with all counts at zero would
    // fail.
    EXPECT_EQ(taken().second, 0) << name;
  }

  // A watch made empty tells nothing more.
  auto stopped = watched();
  stopped.watch_filing({});
  filing::Report report;
  ASSERT_TRUE(filing::doc::put_text(stopped, *vpath::parse("/persona/notes/a.md"), "one", std::nullopt, report));
  // The text was really filed, so the silence checked next comes from the emptied watch and not
  // from a write that never happened.
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(taken().second, 0);
}

}  // namespace
}  // namespace pemrik_core::connectors
