/*
 * Runs the live Drive source against a fake Google API on a local port, covering listing, lookup,
 * reading and search. The fixture writes a scenario file, starts the fake on it, stores a refresh
 * token and points the endpoints at the fake; tests then call the source and compare both its
 * answers and the fake's request log. Control orders change the fake's Drive in the middle of a
 * test, and a clock held by the fixture decides how old a cached listing is. Because the log grows
 * with each request, counts and positions in it depend on the calls made before.
 */
#include "pemrik_sync/live/google/drive.hpp"

#include "pemrik_sync/live/google/drive_read.hpp"
#include "pemrik_sync/live/runtime.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"
#include "node_fake.hpp"
#include "sync_fixture.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace pemrik_sync::live::google {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::live::LiveEntry;
using pemrik_core::live::LiveHit;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Terms;

const fs::path kFixtures = fs::path(PEMRIK_SYNC_SOURCE) / ".." / "pemrik-core" / "tests" / "data";
constexpr const char* kPdf = "application/pdf";
constexpr const char* kText = "text/plain";
constexpr const char* kFolder = "application/vnd.google-apps.folder";

// Keys in `more` are merged last and so replace the basic ones. An empty parent leaves the
// "parents" key out altogether.
json file(std::string id, std::string name, std::string mime, std::string parent, json more = json::object()) {
  json out = {{"id", std::move(id)}, {"name", std::move(name)}, {"mimeType", std::move(mime)}};
  if (!parent.empty()) out["parents"] = json::array({std::move(parent)});
  out.update(more);
  return out;
}

// is_file is left at its default, which is what marks the entry as a folder when it is compared.
LiveEntry folder_entry(std::string name, std::optional<std::string> modified = std::nullopt) {
  LiveEntry entry;
  entry.name = std::move(name);
  entry.modified = std::move(modified);
  return entry;
}

// My Drive with a folder of reports, look-alike names, Google documents, large and unsized
// files, and one folder shared by someone else.
json scenario() {
  const std::string root = "root-folder";
  json many = json::array();
  // From 10000 up to and including 15000 makes 5001 children, one more than a folder shows. All
  // the numbers have five digits, so name order is also number order and the one left out is known
  // to be m15000.
  for (int i = 10000; i < 15001; ++i) {
    const std::string name = "m" + std::to_string(i);
    many.push_back(file(name, name, kText, "f-many", {{"text", "x"}}));
  }
  // "file" names a sample that SetUp copies beside the scenario, while "text" gives the content
  // inline. "nosize" marks files whose size Drive does not tell: log.txt holds 10'485'761 bytes,
  // one more than 10 MiB, so its excess shows only during the download. b2 and n2 stand before
  // their look-alikes a1 and n1 but end up with the numbered names, so numbering does not follow
  // the order of this array.
  json out = json{{"drive",
               {{"root", root},
                {"files",
                 {file("f-rep", "Reports", kFolder, root),
                  file("deep", "plan budget.txt", kText, "f-2024", {{"text", "deep budget"}}),
                  file("f-2024", "2024", kFolder, "f-rep"),
                  file("q1", "Q1.pdf", kPdf, "f-rep", {{"file", "letter.pdf"}}),
                  file("direct", "budget.txt", kText, "f-rep", {{"text", "direct budget"}}),
                  file("b2", "report.PDF", kPdf, root, {{"file", "letter.pdf"}}),
                  file("a1", "Report.pdf", kPdf, root, {{"file", "letter.pdf"}}),
                  file("n2", "notes", kText, root, {{"text", "two"}}),
                  file("n1", "Notes", kText, root, {{"text", "one"}}),
                  file("doc", "Plan", "application/vnd.google-apps.document", root, {{"text", "Plan for May"}}),
                  file("sheet", "Budget", "application/vnd.google-apps.spreadsheet", root,
                       {{"text", "a,b\n1,2\n"}}),
                  file("form", "Survey", "application/vnd.google-apps.form", root),
                  file("scan", "scan.pdf", kPdf, root, {{"size", "40000000"}, {"file", "letter.pdf"}}),
                  file("clip", "clip.mp4", "video/mp4", root, {{"size", "900000000"}, {"text", "x"}}),
                  file("zip", "bundle.zip", "application/zip", root, {{"size", "50000000"}, {"text", "x"}}),
                  file("unsized", "letter.pdf", kPdf, root, {{"nosize", true}, {"file", "letter.pdf"}}),
                  file("log", "log.txt", kText, root, {{"nosize", true}, {"text", std::string(10'485'761, 'a')}}),
                  file("memo", "memo.m4a", "audio/mp4", root, {{"text", "not really sound"}}),
                  file("word", "report.docx",
                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document", root,
                       {{"file", "report.docx"}}),
                  file("f-x", "Folder", kFolder, root),
                  file("fx", "file.txt", kText, "f-x", {{"text", "x"}}),
                  file("team", "Team", kFolder, "someone-elses", {{"shared", true}}),
                  file("min", "minutes.txt", kText, "team", {{"text", "budget talk"}}),
                  file("sketch", "Sketch", "application/vnd.google-apps.drawing", root, {{"file", "letter.pdf"}}),
                  file("f-many", "Many", kFolder, root),
                  file("f-office", "Office", kFolder, root),
                  file("deck", "deck.pptx",
                       "application/vnd.openxmlformats-officedocument.presentationml.presentation", "f-office",
                       {{"file", "deck.pptx"}}),
                  file("book", "sums.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                       "f-office", {{"file", "budget.xlsx"}})}}}}};
  for (auto& one : many) out["drive"]["files"].push_back(std::move(one));
  return out;
}

class LiveDriveTest : public ::testing::Test {
protected:
  // The samples and the scenario must be on disk before the fake starts, since it is given the
  // scenario's path. The endpoints need the fake's port, so they are set after it is known to run.
  void SetUp() override {
    fs::copy_file(kFixtures / "extract" / "letter.pdf", folder_.path() / "letter.pdf");
    for (const char* name : {"report.docx", "deck.pptx", "budget.xlsx"})
      fs::copy_file(kFixtures / "office" / name, folder_.path() / name);
    std::ofstream(folder_.path() / "scenario.json") << scenario().dump();
    fake_.emplace("fake-google-api.mjs", std::vector<std::string>{(folder_.path() / "scenario.json").string()});
    ASSERT_TRUE(fake_->port());
    auto endpoints = Endpoints::defaults();
    endpoints.drive_api = fake_->url("");
    endpoints.google_token = fake_->url("/token");
    ASSERT_TRUE(secrets_->set("google:ann@example.com", "refresh-1"));
    inner_ = std::make_shared<DriveInner>(std::make_shared<const Account>(
        endpoints, pemrik_core::config::GoogleApp{"test-client", "test-secret"}, "Ann@Example.com", secrets_));
    // The source asks this function for the time, so a test ages a listing by moving clock_ and
    // never has to wait.
    inner_->now = [this] { return clock_; };
    source_.emplace(inner_);
  }

  // Parsing with exceptions off turns a failed fetch into a discarded value. That value does not
  // count as empty, so a check for an empty log cannot pass by accident.
  json log() const {
    return json::parse(pemrik_sync::testing::shell("curl -sf " + fake_->url("/_control/log")).out, nullptr, false);
  }
  // The order goes through a file, so quotes in its JSON never reach the shell. With -f curl exits
  // with an error on an HTTP failure, which the status check catches. A fatal assertion here
  // leaves only this helper, not the calling test.
  void control(const json& order) {
    std::ofstream(folder_.path() / "order.json") << order.dump();
    ASSERT_EQ(pemrik_sync::testing::shell("curl -sf -XPOST --data-binary @'" + (folder_.path() / "order.json").string() +
                                          "' " + fake_->url("/_control"))
                  .status,
              0);
  }
  // Requests to the path, with the query value given when there is one.
  std::size_t asked(const std::string& path, const std::string& name = "", const std::string& value = "") const {
    std::size_t n = 0;
    for (const auto& entry : log()) {
      if (entry.value("path", "") != path) continue;
      // A parameter missing from the request compares as an empty string, so it never matches a
      // value that was asked for.
      if (!name.empty() && entry["query"].value(name, "") != value) continue;
      ++n;
    }
    return n;
  }
  // This lists through the source, so it sends requests and refreshes the cached listing of the
  // folder as a side effect. On failure it records the error and returns no names, letting the
  // caller go on.
  std::vector<std::string> names(const Names& folder) const {
    std::vector<std::string> out;
    auto listed = source_->list(folder);
    EXPECT_TRUE(listed) << listed.error().message();
    if (listed)
      for (const auto& entry : *listed) out.push_back(entry.name);
    return out;
  }

  pemrik_core::testing::TempFolder folder_{"pemrik-live-drive"};
  std::optional<pemrik_sync::testing::NodeFake> fake_;
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets_ =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  std::shared_ptr<DriveInner> inner_;
  std::optional<GoogleDrive> source_;
  // Time stands still between calls and moves only when a test adds to it.
  Clock::time_point clock_ = Clock::now();
};

TEST_F(LiveDriveTest, TheTopListsMyDriveInNameOrderWithLookAlikesNumberedThenSharedWithMe) {
  // Order ignores letter case and goes by the name in Drive, before numbering: "report (2).PDF"
  // stays behind "Report.pdf", although its space would sort ahead of the dot in "report.docx".
  // The number goes before the extension. The form "Survey" is missing because it cannot be
  // exported.
  EXPECT_EQ(names({}), (std::vector<std::string>{"Budget.xlsx", "bundle.zip", "clip.mp4", "Folder", "letter.pdf",
                                                 "log.txt", "Many", "memo.m4a", "Notes", "notes (2)",
                                                 "Office", "Plan.docx", "report.docx", "Report.pdf", "report (2).PDF",
                                                 "Reports", "scan.pdf", "Sketch.pdf", "Shared with me"}));
  const auto top = source_->list({});
  ASSERT_TRUE(top);
  // The exported spreadsheet has no size here, since the entry expected for it carries a name
  // alone. The stored report.docx below carries the size of its sample.
  EXPECT_EQ(top->front(), LiveEntry::file("Budget.xlsx"));
  EXPECT_EQ(top->back(), folder_entry("Shared with me"));
  EXPECT_EQ((*top)[12], LiveEntry::file("report.docx", fs::file_size(folder_.path() / "report.docx")));
  // A look-alike added in Drive takes its own name; the later one moves on to the next number.
  control({{"drive", {{"add", {file("c3", "Report (2).pdf", kPdf, "root-folder", {{"text", "x"}})}}}}});
  const auto again = names({});
  const auto at = std::ranges::find(again, "Report (2).pdf");
  ASSERT_NE(at, again.end());
  // The range built from `at` reaches four entries ahead, so a shorter rest must stop the test
  // first.
  ASSERT_GE(again.end() - at, 4);
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"Report (2).pdf", "report.docx", "Report.pdf", "report (3).PDF"}));
  EXPECT_EQ(names({"Shared with me"}), std::vector<std::string>{"Team"});
  EXPECT_EQ(names({"Shared with me", "team"}), std::vector<std::string>{"minutes.txt"});
  // The top was listed three times by now, yet the id of the root folder was asked for once: it is
  // kept after the first answer.
  EXPECT_EQ(asked("/drive/v3/files/root"), 1u);
  EXPECT_EQ(source_->name(), "drive Ann@Example.com");
  const auto first = log()[2];  // after the token and the root folder
  EXPECT_EQ(first["query"]["q"], "'root-folder' in parents and trashed = false");
  EXPECT_EQ(first["query"]["pageSize"], "1000");
  EXPECT_EQ(first["query"]["spaces"], "drive");
  EXPECT_EQ(first["query"]["fields"], "nextPageToken,files(id,name,mimeType,parents,modifiedTime,size,webViewLink)");
}

TEST_F(LiveDriveTest, PathsMatchWhateverTheLetterCaseAndDetailsKeepTheAskedName) {
  // These lookups must come before any other call, because the log check below expects that
  // nothing has been sent, not even for a token.
  EXPECT_EQ(source_->stat({}), folder_entry(""));
  EXPECT_EQ(source_->stat({"Shared with me"}), folder_entry("Shared with me"));
  EXPECT_TRUE(log().empty()) << "the top and Shared with me need no request";
  const auto q1 = source_->stat({"reports", "q1.pdf"});
  ASSERT_TRUE(q1) << q1.error().message();
  // The entry repeats the spelling that was asked for, "q1.pdf", and not Drive's "Q1.pdf", while
  // its size comes from Drive.
  EXPECT_EQ(*q1, LiveEntry::file("q1.pdf", fs::file_size(folder_.path() / "letter.pdf")));
  // A path that goes on below a file is answered with the part that is the file:
  // "Folder/file.txt/x" names "Folder/file.txt". "Survey" does exist in the fake Drive, but a file
  // left out of the listing cannot be looked up either.
  const struct {
    Names path;
    std::string sentence;
  } failures[] = {
      {{"Folder", "file.txt", "x"}, pemrik_core::Error(pemrik_core::error::NotAFolder{"Folder/file.txt"}).message()},
      {{"Reports", "Q2.pdf"}, pemrik_core::Error(pemrik_core::error::NotFound{"Reports/Q2.pdf"}).message()},
      {{"Survey"}, pemrik_core::Error(pemrik_core::error::NotFound{"Survey"}).message()},
  };
  for (const auto& f : failures) {
    const auto got = source_->stat(f.path);
    ASSERT_FALSE(got) << pemrik_core::live::joined(f.path);
    EXPECT_EQ(got.error().message(), f.sentence);
  }
  // Listing a file gives the same kind of error as looking below it.
  const auto listed = source_->list({"Folder", "file.txt"});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), pemrik_core::Error(pemrik_core::error::NotAFolder{"Folder/file.txt"}));
}

TEST_F(LiveDriveTest, AFolderShowsItsFirst5000ChildrenAskedInPagesOf1000) {
  const auto listed = names({"Many"});
  ASSERT_EQ(listed.size(), 5000u);
  // Counting from m10000, the 5000th child is m14999, so the cut falls at the end of the name
  // order.
  EXPECT_EQ(listed.back(), "m14999");
  std::size_t pages = 0;
  for (const auto& entry : log()) {
    const bool listing = entry["path"] == "/drive/v3/files" &&
                         entry["query"].value("q", "") == "'f-many' in parents and trashed = false";
    if (!listing) continue;
    ++pages;
    EXPECT_EQ(entry["query"]["pageSize"], "1000");
  }
  // Five pages of 1000 fill the limit of 5000, and the page that would hold the last child is not
  // asked for.
  EXPECT_EQ(pages, 5u);
}

TEST_F(LiveDriveTest, AnItemRemovedInDriveIsFoundUntilItsFolderIsListedAgainOrTooOld) {
  // This lookup leaves a listing of "Reports" in the cache, and the steps below measure its age
  // from here.
  ASSERT_TRUE(source_->stat({"Reports", "Q1.pdf"}));
  control({{"drive", {{"delete", {"q1"}}}}});
  clock_ += std::chrono::seconds(299);
  EXPECT_TRUE(source_->stat({"Reports", "Q1.pdf"})) << "a listing 299 seconds old is used";
  // The listing is now exactly 300 seconds old, which already counts as too old. The lookup asks
  // Drive again and finds the file gone.
  clock_ += std::chrono::seconds(1);
  EXPECT_FALSE(source_->stat({"Reports", "Q1.pdf"}));
  // The failed lookup has just stored a new listing with an age of zero, so a file added now stays
  // unseen by lookups until the folder itself is listed.
  control({{"drive", {{"add", {file("q1b", "Q1.pdf", kPdf, "f-rep", {{"text", "x"}})}}}}});
  EXPECT_FALSE(source_->stat({"Reports", "Q1.pdf"})) << "the young listing is used";
  EXPECT_EQ(names({"Reports"}), (std::vector<std::string>{"2024", "budget.txt", "Q1.pdf"}));
  EXPECT_TRUE(source_->stat({"Reports", "Q1.pdf"})) << "a listing asked for refreshes the lookups";
}

TEST_F(LiveDriveTest, ItemsAreReadByExportDownloadAndExtractionOrDescribed) {
  const std::string letter = "Dear Ana,";
  // The first two are exported, the spreadsheet as CSV and the document as plain text, despite
  // their Office extensions. scan.pdf, clip.mp4 and bundle.zip are described with the size Drive
  // tells. log.txt has none, so its description carries no size, and the recording gets a sentence
  // of its own. The rest are PDF or Word files whose text is extracted.
  const struct {
    Names path;
    std::string text;  // a part of the text
    std::string media;
  } cases[] = {
      {{"budget.xlsx"}, "a,b\n1,2\n", "text/csv"},
      {{"Plan.docx"}, "Plan for May", "text/plain"},
      {{"scan.pdf"}, "(file, 40.0 MB \u2014 open it in Drive)", "text/plain"},
      {{"clip.mp4"}, "(video, 900 MB \u2014 open it in Drive)", "text/plain"},
      {{"bundle.zip"}, "(archive, 50.0 MB \u2014 open it in Drive)", "text/plain"},
      {{"letter.pdf"}, letter, "text/plain"},
      {{"Report.pdf"}, letter, "text/plain"},
      {{"report.docx"}, "Quarterly report", "text/plain"},
      {{"log.txt"}, "(file \u2014 open it in Drive)", "text/plain"},
      {{"memo.m4a"}, "(a recording is read from its file \u2014 open it in Drive)", "text/plain"},
      {{"Sketch.pdf"}, letter, "text/plain"},
  };
  for (const auto& c : cases) {
    const auto doc = source_->read(c.path);
    ASSERT_TRUE(doc) << c.path[0] << ": " << doc.error().message();
    // The text is only searched for a part, since extraction from the samples yields more than the
    // words given here.
    EXPECT_NE(doc->text.find(c.text), std::string::npos) << c.path[0] << ": " << doc->text.substr(0, 80);
    EXPECT_EQ(doc->media_type, c.media) << c.path[0];
  }
  const auto doc = source_->read({"Plan.docx"});
  // An exported document reports the length of its text, 12 bytes for "Plan for May". For
  // scan.pdf, which is described and not fetched, the size is Drive's own 40'000'000 and not the
  // length of the description.
  EXPECT_EQ(doc->size, std::string("Plan for May").size());
  EXPECT_EQ(doc->link, "https://drive.google.com/file/d/doc/view");
  EXPECT_EQ(source_->read({"scan.pdf"})->size, 40'000'000u);
  EXPECT_EQ(asked("/drive/v3/files/scan"), 0u) << "a file past the limit by its size is not downloaded";
  EXPECT_EQ(asked("/drive/v3/files/unsized", "alt", "media"), 1u) << "an unsized PDF is downloaded";
  // The spreadsheet was read once in this test, so one export request is expected. A second read
  // of it above would change this count.
  EXPECT_EQ(asked("/drive/v3/files/sheet/export", "mimeType", "text/csv"), 1u);
  // The top, an ordinary folder and the shared folder are refused alike, and the error carries the
  // joined path, which is empty for the top.
  for (const Names& folder : {Names{}, Names{"Reports"}, Names{"Shared with me"}}) {
    const auto read = source_->read(folder);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), pemrik_core::Error(pemrik_core::error::IsAFolder{pemrik_core::live::joined(folder)}));
  }
}

TEST_F(LiveDriveTest, ASignInThatIsGoneFailsEveryOperationBeforeAnyRequestUntilOneIsStored) {
  // The token has to go before the first operation. A client that was already built is kept and
  // would go on working without the store.
  ASSERT_TRUE(secrets_->remove("google:ann@example.com"));
  const std::string expired = "the Google sign-in has expired or was revoked \u2014 connect the account again";
  EXPECT_EQ(source_->list({}).error().message(), expired);
  EXPECT_EQ(source_->stat({"Plan.docx"}).error().message(), expired);
  EXPECT_EQ(source_->read({"Plan.docx"}).error().message(), expired);
  EXPECT_EQ(source_->search(LiveQuery{Terms{Terms::Form::All, {"x"}}, {}, 5}).error().message(), expired);
  // The log also records token requests, so an empty one shows that the operations stopped at the
  // missing token without contacting Google at all.
  EXPECT_TRUE(log().empty());
  ASSERT_TRUE(secrets_->set("google:ann@example.com", "refresh-1"));
  EXPECT_TRUE(source_->read({"Plan.docx"})) << "the same mount finds the token stored meanwhile";
}

std::vector<std::string> hit_paths(const std::vector<LiveHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(pemrik_core::live::joined(hit.path));
  return out;
}

TEST_F(LiveDriveTest, SearchAnswersTreePathsWithTextsDirectChildrenFirst) {
  const Terms budget{Terms::Form::All, {"budget"}};
  // Searching from the top keeps the order in which the matches stand in the scenario: deep,
  // direct, sheet, min. Each hit's parents are resolved to a full tree path, with shared items
  // placed under "Shared with me".
  const auto everywhere = source_->search_found(LiveQuery{budget, {}, 10});
  ASSERT_TRUE(everywhere) << everywhere.error().message();
  EXPECT_EQ(hit_paths(everywhere->hits), (std::vector<std::string>{"Reports/2024/plan budget.txt",
                                                                   "Reports/budget.txt", "Budget.xlsx",
                                                                   "Shared with me/Team/minutes.txt"}));
  EXPECT_FALSE(everywhere->at_limit);
  EXPECT_EQ(everywhere->hits[1].text, "direct budget");
  EXPECT_EQ(everywhere->hits[2].text, "a,b\n1,2\n");
  EXPECT_EQ(log()[1]["query"]["q"], "trashed = false and (fullText contains 'budget')");
  // The page size is twice the number of hits wanted, 20 for 10, which leaves room for matches
  // that are dropped afterwards.
  EXPECT_EQ(log()[1]["query"]["pageSize"], "20");

  // Within a folder its direct children come first: "Reports/budget.txt" now precedes the deeper
  // file that led the search from the top.
  const auto reports = source_->search(LiveQuery{budget, {"Reports"}, 10});
  ASSERT_TRUE(reports);
  EXPECT_EQ(hit_paths(*reports), (std::vector<std::string>{"Reports/budget.txt", "Reports/2024/plan budget.txt"}));
  const auto shared = source_->search(LiveQuery{budget, {"Shared with me"}, 10});
  EXPECT_EQ(hit_paths(*shared), std::vector<std::string>{"Shared with me/Team/minutes.txt"});
  // Folders are compared as listed: another letter case finds the folder but no hit.
  EXPECT_EQ(source_->search(LiveQuery{budget, {"reports"}, 10}), std::vector<LiveHit>{});

  // A hit whose download passes the limit is answered without its text.
  const auto big = source_->search(LiveQuery{Terms{Terms::Form::All, {"aaaaaaaa"}}, {}, 5});
  ASSERT_TRUE(big);
  // log.txt still counts as a match because Drive found it. Its missing text is told apart from an
  // empty one by nullopt.
  EXPECT_EQ(*big, (std::vector<LiveHit>{{{"log.txt"}, std::nullopt}}));

  // A limit of 0 is treated as 1, so one hit comes back and the limit counts as reached.
  const auto one = source_->search_found(LiveQuery{budget, {}, 0});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->hits.size(), 1u);
  EXPECT_TRUE(one->at_limit);
  // Drive's full text of stored Office files, each hit read by the drive's own extraction.
  const auto words = source_->search(LiveQuery{Terms{Terms::Form::Any, {"quarterly", "welcome", "rent"}}, {}, 5});
  ASSERT_TRUE(words);
  // This must be a fatal check: the loop below indexes three hits without testing the size again.
  ASSERT_EQ(hit_paths(*words), (std::vector<std::string>{"report.docx", "Office/deck.pptx", "Office/sums.xlsx"}));
  const std::string_view seen[] = {"Quarterly report", "Welcome slide", "Rent"};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NE((*words)[i].text.value_or("").find(seen[i]), std::string::npos) << (*words)[i].text.value_or("");
}

}  // namespace
}  // namespace pemrik_sync::live::google
