/*
 * Checks the import of a Google Takeout archive, from folder names to the final report. Folders
 * are identified by name or by samples of their content, and the list is cached in the archive for
 * later callers. The import then settles on an account, runs the products it found and merges
 * their reports in product order, with Drive on a thread of its own. Drive, Keep, Calendar and
 * Chrome are replaced by Fake, whose static state is reset before each import test; mail and
 * YouTube are not replaced.
 */
#include "pemrik_core/ingest/takeout.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::takeout;
using filing::archive::Archive;
using Members = std::vector<std::pair<std::string, std::string>>;

TEST(TakeoutNames, FoldersAreKnownByTheirNameInEveryListedLanguage) {
  // Names match whatever their case, odd spaces or way of composing an umlaut, and with a part in
  // brackets, full-width ones included. A mere prefix isn't enough, as Mapsy shows. Unsupported
  // means a known product that can't be imported; nullopt means the name says nothing, which
  // leaves the content to decide.
  const std::pair<const char*, std::optional<Holds>> cases[] = {
      {"Correo", Holds::Mail},
      {"YouTube y YouTube Music", Holds::YouTube},
      {"Meine Aktivitäten", Holds::MyActivity},
      {"MEINE AKTIVITA\xCC\x88TEN", Holds::MyActivity},  // decomposed umlaut, upper case
      {"Google\u00a0 Drive ", Holds::Drive},
      {"Google Pay (India)", Holds::Pay},
      {"Maps (your places)", Holds::Maps},
      {"マップ（マイプレイス）", Holds::Maps},
      {"Mapsy", std::nullopt},
      {"Google Fotos", Holds::Unsupported},
      {"Standortverlauf (Zeitachse)", Holds::Unsupported},
      {"Gespeichert", Holds::Saved},
      {"Blogger", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(holds_by_name(name), want) << name;
  // The narrow no-break space becomes a plain one, and the figure space at the end is trimmed like
  // any other.
  EXPECT_EQ(plain_name("  Mi\u202fActividad\u2007 "), "mi actividad");
}

TEST(TakeoutNames, EntriesSplitAtTheLastTakeoutFolder) {
  struct Case {
    const char* entry;
    std::optional<std::pair<std::string, std::size_t>> want;  // folder path and depth
  };
  // The depth counts the path parts below the product folder: 1 for a.txt, 2 for Inbox/all.mbox.
  // An entry directly under Takeout has no product folder, so even Takeout/Mail, here a file,
  // gives nothing.
  const Case cases[] = {
      {"Takeout/Drive/Takeout/Docs/a.txt", std::pair{"Takeout/Drive/Takeout/Docs", 1}},
      {"x.zip/takeout/Correo/Inbox/all.mbox", std::pair{"x.zip/takeout/Correo", 2}},
      {"Takeout/archive_browser.html", std::nullopt},
      {"Takeout/Mail", std::nullopt},
      {"Takeout", std::nullopt},
      {"Mail/all.mbox", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split(c.entry);
    // An ASSERT, since got is dereferenced below whenever a result is wanted.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.entry;
    if (!got) continue;
    EXPECT_EQ(got->folder, c.want->first);
    EXPECT_EQ(got->depth, c.want->second);
    EXPECT_EQ(got->product, filing::archive::file_name(c.want->first));
  }
  // No Takeout folder is needed here, and any folder on the path may match. The last part is the
  // file's own name and doesn't count, so a file called Drive is not in Drive.
  EXPECT_TRUE(in_folder_named("Export/Google Drive/a/b.txt", Holds::Drive));
  EXPECT_FALSE(in_folder_named("Drive", Holds::Drive));
  EXPECT_FALSE(in_folder_named("Takeout/Drive.txt", Holds::Drive));
  // A part of the path that starts with a dot hides the entry, wherever it stands; a dot inside a
  // name, as in a.b, doesn't.
  EXPECT_TRUE(hidden("__MACOSX/Takeout/Drive/._a.txt"));
  EXPECT_TRUE(hidden("Takeout/.trash/a"));
  EXPECT_FALSE(hidden("Takeout/Drive/a.b"));
}

TEST(TakeoutNames, MapsLinks) {
  // The host and path decide, after trimming and whatever the case: a maps host, or a /maps path
  // on Google's own hosts. The word maps in a search query isn't enough.
  const std::pair<const char*, bool> cases[] = {
      {" HTTPS://www.Google.com/maps/place/x ", true}, {"https://maps.google.de/?cid=1", true},
      {"https://goo.gl/maps/abc", true},               {"https://www.google.com/search?q=maps", false},
      {"https://example.com/maps", false},             {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_maps_link(text), want) << text;
}

class TakeoutArchives : public ::testing::Test {
protected:
  // Writes the members to a real zip file and opens it. The counter gives each archive a file of
  // its own, so a test can make several without overwriting one that is still open.
  Archive zip(const Members& members) {
    const auto file = folder_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    auto archive = Archive::open(file);
    EXPECT_TRUE(archive) << archive.error().message();
    return std::move(*archive);
  }
  TempFolder folder_;
  int count_ = 0;
};

TEST_F(TakeoutArchives, FolderListFromNamesGeminiFoldersAndSamples) {
  std::string csv = "Title, URL ,Note\n";
  // 49 plain rows follow the header, so the maps link is the 50th row in csv and the 51st in
  // late_csv. Only the first makes its folder Saved, which pins how far a sample reads.
  for (int i = 1; i < 50; ++i) csv += "a,https://example.com/" + std::to_string(i) + ",\n";
  const auto late_csv = csv + "b,https://example.com/x,\nc,https://www.google.com/maps/place/z,\n";
  csv += "b,https://www.google.com/maps/place/z,\n";
  // One YouTube record among others is enough to make the folder YouTube, even when a Search
  // record comes first.
  const std::string activity = R"([{"header":"Search","time":"t"},{"header":"YouTube","time":"t"}])";
  auto archive = zip({
      {"Takeout/archive_browser.html", "<html>"},
      {"Takeout/Mail/All mail Including Spam and Trash.mbox", "From a@b Mon Jan  1 00:00:00 2024\n\nx\n"},
      {"Takeout/Google Fotos/a.json", "{}"},
      {"Takeout/Unlisted/Gemini-Apps/MyActivity.json", "not json at all"},
      {"Takeout/Listes/Saved Places.csv", csv},
      {"Takeout/Late/Saved Places.csv", late_csv},
      {"Takeout/Vues/a.json", activity},
      {"Takeout/Vues2/b.json", R"([{"header":"Search","time":"t","titleUrl":"https://www.youtube.com/watch"}])"},
      {"Takeout/Actos/c.json", R"([{"time":"t"},{"header":"Search","time":"t"}])"},
      {"Takeout/Big/records.json", R"({"kind":"tasks#taskLists"})"},
      {"Takeout/Big/big.json", std::string(9 * 1024 * 1024, ' ') + R"({"kind":"tasks#taskLists"})"},
      {"Takeout/Aufgaben/Tasks.json", R"({"kind":"tasks#taskLists"})"},
      {"Takeout/Verlauf/x.json", R"({"Browser History":[]})"},
      {"Takeout/Profil2/p.json", R"({"emails":[{"value":"a@b"}]})"},
      {"Takeout/Notas/n.json", R"({"createdTimestampUsec":1,"textContent":""})"},
      {"Takeout/Lugares/l.json", R"({"type":"FeatureCollection"})"},
      {"__MACOSX/Takeout/Keep/._n.json", "x"},
  });
  EXPECT_TRUE(looks_like_takeout(archive));
  // Absent are Google Fotos, which is unsupported, Late, and Big, whose tasks marker stands in a
  // file named records.json and behind 9 MiB of spaces. Unlisted is known by its Gemini-Apps path,
  // although the file in it isn't JSON. The list is sorted by path.
  const Folders want = {{"Takeout/Actos", Holds::MyActivity},  {"Takeout/Aufgaben", Holds::Tasks},
                        {"Takeout/Listes", Holds::Saved},      {"Takeout/Lugares", Holds::Maps},
                        {"Takeout/Mail", Holds::Mail},         {"Takeout/Notas", Holds::Keep},
                        {"Takeout/Profil2", Holds::Profile},   {"Takeout/Unlisted", Holds::MyActivity},
                        {"Takeout/Verlauf", Holds::Chrome},    {"Takeout/Vues", Holds::YouTube},
                        {"Takeout/Vues2", Holds::YouTube}};
  EXPECT_EQ(folders(archive), want);
  // Calling folders above filled the cache; the changes to it below need it to be there.
  ASSERT_TRUE(archive.folder_cache());
  EXPECT_EQ(entries_in(archive, want, Holds::Mail),
            (std::vector<std::string_view>{"Takeout/Mail/All mail Including Spam and Trash.mbox"}));
  EXPECT_EQ(entries_in(archive, want, Holds::Keep), (std::vector<std::string_view>{"Takeout/Notas/n.json"}));
  // A product without a folder gives an empty list, not an error.
  EXPECT_TRUE(entries_in(archive, want, Holds::Drive).empty());
  // The cached list is what every later caller gets, even after the archive moved.
  archive.folder_cache()->pop_back();
  Archive moved = std::move(archive);
  // One folder fewer shows that the list came from the cache: a second look at the entries would
  // find the removed one again.
  EXPECT_EQ(folders(moved).size(), want.size() - 1);
}

TEST_F(TakeoutArchives, WhatIsATakeout) {
  // The browser page alone marks a Takeout, though it leads to no product folder.
  auto only_browser = zip({{"Takeout/archive_browser.html", "x"}});
  EXPECT_TRUE(looks_like_takeout(only_browser));
  EXPECT_TRUE(folders(only_browser).empty());
  // The Takeout folder is found in lower case too, and the folder keeps its spelling. The mbox is
  // empty, so the name alone makes this Mail.
  auto lower = zip({{"takeout/Correo/all.mbox", ""}});
  EXPECT_TRUE(looks_like_takeout(lower));
  EXPECT_EQ(folders(lower), (Folders{{"takeout/Correo", Holds::Mail}}));
  // takeout.json is a file, not a Takeout folder, and the next archive has its folder only under
  // hidden entries.
  EXPECT_FALSE(looks_like_takeout(zip({{"takeout.json", "{}"}, {"notes/a.txt", ""}})));
  EXPECT_FALSE(looks_like_takeout(zip({{"__MACOSX/Takeout/._x", ""}})));
}

// Records what each product importer was handed, and answers with a prepared report. Drive
// runs on a thread of its own, so the calls are sorted when looked at.
struct Fake {
  // Guards the calls, which Drive's thread and the importing thread may both add to at once.
  static inline std::mutex lock;
  // One entry for each call: id, vault, account and number of folders found, separated by spaces.
  static inline std::vector<std::string> calls;
  // Prepared results by importer id. The tests change them only between imports, never while one
  // is running.
  static inline std::map<std::string, Result<filing::Report>> answers;
  // N is the position in kIds, which tells each instance its own id. SetUp has to pair the ids
  // with the same numbers, or calls are recorded under the wrong product.
  template <std::size_t N>
  static Result<filing::Report> run(const Drive&, Archive& archive, const filing::Target& target) {
    static constexpr std::string_view kIds[] = {"google-drive", "keep", "calendar", "chrome"};
    const std::string id(kIds[N]);
    // Held until the return, so it covers the lookup of the answer as well as the new entry.
    const std::lock_guard hold(lock);
    calls.push_back(id + " " + target.vault + " " + filing::account(target) + " " +
                    std::to_string(folders(archive).size()));
    const auto answer = answers.find(id);
    // An importer with no prepared answer succeeds with an empty report, which the import turns
    // into the warning that nothing could be read.
    if (answer == answers.end()) return filing::Report{};
    return answer->second;
  }
};

class TakeoutImport : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    connectors::Importers fakes;
    // Only these ids are faked. The numbers follow the order of kIds.
    fakes.by_id = {{"google-drive", Fake::run<0>}, {"keep", Fake::run<1>}, {"calendar", Fake::run<2>},
                   {"chrome", Fake::run<3>}};
    connectors::install(std::move(fakes));
    // The fake's state is static and outlives a test, so whatever the one before left is dropped
    // here.
    Fake::calls.clear();
    Fake::answers.clear();
  }
  // Takes the fakes out again, so that they don't stay installed for tests outside this fixture.
  void TearDown() override { connectors::install({}); }

  // Imports the members as a new zip kept in a folder apart from the drive, so the picked file
  // itself never shows up in a snapshot of the drive. Without an account the import has to find
  // one.
  Result<filing::Report> run(const Members& members, std::optional<std::string> account = std::nullopt) {
    const auto file = picks_.path() / ("takeout-" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "takeout", file, filing::Target{"persona", std::move(account)});
  }
  // Gives the error's message, or "imported" when there was no error, so that an unexpected
  // success shows up plainly in a failed comparison.
  std::string refusal(const Members& members) {
    auto report = run(members);
    return report ? "imported" : report.error().message();
  }

  TempFolder picks_;
  int count_ = 0;
};

// One mbox message, opened by its "From " line and closed by a blank one. The Message-ID is made
// from the subject, so messages meant to be distinct need different subjects.
std::string message(const char* to, const char* subject) {
  return std::string("From x@y Mon Jan  1 00:00:00 2024\nDelivered-To: ") + to +
         "\nFrom: x@y\nSubject: " + subject + "\nDate: Mon, 1 Jan 2024 00:00:00 +0000\nMessage-ID: <" + subject +
         "@y>\n\nbody\n\n";
}

TEST_F(TakeoutImport, ProductsRunInOrderUnderTheMailboxOwner) {
  filing::Report drive_report;
  drive_report.added = 2;
  drive_report.info = {"2 files"};
  Fake::answers.emplace("google-drive", drive_report);
  const auto mbox = message("<B@x.org>", "one") + message("a@x.org", "two") + message("b@x.org", "three") +
                    message("a@x.org", "four") + message("not an address", "five");
  auto report = run({
      {"Takeout/Mail/All mail Including Spam and Trash.mbox", mbox},
      {"Takeout/Drive/a.txt", "a"},
      {"Takeout/Blogger/Blogs/b.html", "<html>"},
      {"Takeout/Google  Fotos/p.jpg", ""},
      {"Takeout/Keep/n.json", "{}"},
      {"__MACOSX/Takeout/Tasks/._Tasks.json", ""},
  });
  ASSERT_TRUE(report) << report.error().message();
  // A tie between two addresses goes to the one that sorts first.
  std::ranges::sort(Fake::calls);
  // Sorted first because Drive's thread may record its call before or after Keep's. Both see 3
  // folders: Mail, Drive and Keep; Blogger, Google Fotos and the hidden Tasks don't count.
  EXPECT_EQ(Fake::calls, (std::vector<std::string>{"google-drive persona a@x.org 3", "keep persona a@x.org 3"}));
  EXPECT_EQ(report->added, 7u);  // five messages and the two Drive files
  // An importer's own lines get the product's name in front, and the summaries follow. Keep
  // answered with an empty report and so isn't listed as imported. The double space in Google
  // Fotos is reduced to one.
  EXPECT_EQ(report->info, (std::vector<std::string>{
                              "Drive: 2 files", "Imported from this Takeout: Gmail, Drive.",
                              "Found but couldn't import anything from: Keep (see the warnings).",
                              "Not imported, Pemrik can't read these yet: Blogger, Google Fotos."}));
  EXPECT_EQ(report->warnings, (std::vector<std::string>{"Keep: nothing in it could be read"}));
  EXPECT_TRUE(std::filesystem::is_directory(root() / "persona/gmail/a@x.org"));
}

TEST_F(TakeoutImport, TheProfileNamesTheAccountUnlessOneIsGiven) {
  const Members members = {
      {"Takeout/Profile/Profile.json",
       R"({"emails":[{"value":"other@x.org","type":"other"},{"value":" me@x.org ","type":"account"}]})"},
      {"Takeout/Calendar/Work.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
      {"Takeout/Mail/all.mbox", message("mail@x.org", "one")},
  };
  ASSERT_TRUE(run(members));
  ASSERT_TRUE(run(members, " given "));
  EXPECT_EQ(Fake::calls, (std::vector<std::string>{"calendar persona me@x.org 3", "calendar persona given 3"}));
  EXPECT_TRUE(std::filesystem::is_directory(root() / "persona/gmail/me@x.org"));
}

TEST_F(TakeoutImport, FailuresBecomeWarningsExceptAClosedDrive) {
  Fake::answers.emplace("keep", fail(error::Import{"this Keep is odd"}));
  const Members members = {
      {"Takeout/Keep/n.json", "{}"},
      {"Takeout/YouTube and YouTube Music/history/watch-history.json", "[]"},
      {"Takeout/My Activity/Gemini Apps/MyActivity.json", "[]"},
      {"Takeout/My Activity/Search/MyActivity.json", "[]"},
      {"Takeout/Chrome/History.json", "{}"},
  };
  auto report = run(members);
  ASSERT_TRUE(report) << report.error().message();
  // In product order: YouTube, Gemini, Keep, Chrome.
  ASSERT_GE(report->warnings.size(), 4u);
  // An empty history: the YouTube importer's refusal becomes the product's warning.
  EXPECT_EQ(report->warnings.front(),
            "YouTube: this doesn't look like a YouTube export: choose \u201cYouTube and YouTube Music\u201d on "
            "https://takeout.google.com");
  EXPECT_TRUE(report->warnings.at(1).starts_with("Gemini: ")) << report->warnings.at(1);
  EXPECT_EQ(report->warnings.end()[-2], "Keep: this Keep is odd");
  EXPECT_EQ(report->warnings.back(), "Chrome: nothing in it could be read");
  // The Search history can't be imported while the Gemini part of the same folder can, so the
  // folder is named with that exception.
  EXPECT_EQ(report->info.back(), "Not imported, Pemrik can't read these yet: My Activity (except Gemini).");

  // Drive, copied beside the others, may have begun; the products after Chrome on its thread
  // are not run.
  Fake::answers.emplace("chrome", fail(error::Closed{}));
  // Drops what the first import recorded, so the last check sees only the second one.
  Fake::calls.clear();
  auto closed = run({{"Takeout/Chrome/History.json", "{}"}, {"Takeout/Calendar/a.ics", ""}, {"Takeout/Drive/a.txt", "a"}});
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is<error::Closed>());
  // Takes out Drive's call if there was one; either outcome is right, as its thread starts
  // independently. What remains shows that Calendar, next after Chrome, never ran. The account is
  // me because neither a profile nor mail names one.
  std::erase(Fake::calls, "google-drive persona me 3");
  EXPECT_EQ(Fake::calls, (std::vector<std::string>{"chrome persona me 3"}));
}

TEST_F(TakeoutImport, ProductsBesideEachOtherReportInTheProductsOrder) {
  // Drive answers at once on its own thread while Keep, Chrome and Calendar run in turn here.
  const auto answer = [](std::string info, std::string warning) {
    filing::Report report;
    report.added = 1;
    report.info = {std::move(info)};
    report.warnings = {std::move(warning)};
    return report;
  };
  Fake::answers.emplace("keep", answer("k", "kw"));
  Fake::answers.emplace("chrome", fail(error::Import{"this Chrome is odd"}));
  Fake::answers.emplace("calendar", answer("c", "cw"));
  Fake::answers.emplace("google-drive", answer("d", "dw"));
  const Members members = {
      {"Takeout/Mail/all.mbox", message("a@x.org", "one")},
      {"Takeout/Drive/a.txt", "a"},
      {"Takeout/Keep/n.json", "{}"},
      {"Takeout/Chrome/History.json", "{}"},
      {"Takeout/Calendar/a.ics", ""},
  };
  auto report = run(members);
  ASSERT_TRUE(report) << report.error().message();
  // One message and one item each from Keep, Calendar and Drive; the failed Chrome adds nothing
  // and doesn't stop Calendar after it.
  EXPECT_EQ(report->added, 4u);
  // Drive comes last even if it finished first, since reports are merged by product and not by
  // time.
  EXPECT_EQ(report->info, (std::vector<std::string>{"Keep: k", "Calendar: c", "Drive: d",
                                                    "Imported from this Takeout: Gmail, Keep, Calendar, Drive."}));
  EXPECT_EQ(report->warnings,
            (std::vector<std::string>{"Keep: kw", "Chrome: this Chrome is odd", "Calendar: cw", "Drive: dw"}));

  // A Drive failing beside the others is its own warning, in its place.
  Fake::answers.insert_or_assign("google-drive", fail(error::Import{"this Drive is odd"}));
  // The same mail goes into the same drive a second time, and Gmail is still listed as imported.
  // Drive's failure only removes it from that list.
  report = run(members);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->warnings.back(), "Drive: this Drive is odd");
  EXPECT_EQ(report->info.back(), "Imported from this Takeout: Gmail, Keep, Calendar.");
}

TEST_F(TakeoutImport, NothingImportableIsRefusedWithoutWriting) {
  // The first import of a drive notes its text version, before any importer runs.
  (void)refusal({{"notes/a.txt", ""}});
  // Taken after the first refusal, so that what this one writes isn't mistaken for a trace of the
  // refusals below.
  const auto before = snapshot(root());
  // The names are listed in sorted order, not in that of the archive.
  EXPECT_EQ(refusal({{"Takeout/Google Photos/a.jpg", ""}, {"Takeout/Blogger/b.html", ""}}),
            "this Takeout only has things Pemrik can't import yet (Blogger, Google Photos)");
  EXPECT_EQ(refusal({{"Takeout/archive_browser.html", ""}}),
            "this Takeout has nothing in it Pemrik can import: choose Mail, Drive, YouTube, Keep, Calendar or "
            "Contacts on takeout.google.com");
  EXPECT_EQ(refusal({{"notes/a.txt", ""}}),
            "this doesn't look like a Google Takeout export: pick the takeout-….zip Google gave you, or the folder "
            "with all its parts");
  // A refusal has to come before anything is written: the drive is as it was, and no importer was
  // called.
  EXPECT_EQ(snapshot(root()), before);
  EXPECT_TRUE(Fake::calls.empty());
}

}  // namespace
}  // namespace pemrik_core::testing
