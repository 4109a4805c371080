/*
 * Checks grep on files laid out under a drive root, as seen by two kinds of caller: an app that
 * may read one folder except for a hidden subfolder, and the owner. SetUp writes a shared tree,
 * options() builds a request from a pattern and a folder, and files_of() flattens the answer to a
 * list of paths for comparison. Several tests write extra files before they search, so a request
 * that starts high in the tree meets the shared files as well as the new ones.
 */
#include "pemrik_core/search/search.hpp"

#include "drive_fixture.hpp"
#include "pemrik_core/render/grep.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pemrik_core::search {
namespace {

using testing::DriveTest;
using testing::write_file;

// The parse result is dereferenced unchecked, so pass only text that vpath::parse accepts.
VPath at(std::string_view text) { return *vpath::parse(text); }

class GrepTest : public DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    write_file(root() / "work/projects/plan.md", "flight to Lisbon\nhotel\n");
    write_file(root() / "work/projects/Secret/b.md", "flight secret\n");
    write_file(root() / "work/other/c.md", "flight other\n");
    // The length is given because a plain literal would end at the NUL: 8 bytes of "%PDF-1.4", the
    // NUL and 6 of "flight" make 15.
    write_file(root() / "work/projects/scan.pdf", std::string("%PDF-1.4\0flight", 15));
    // The text of a scan lies under .pemrik/text at the scan's own path with .txt added. Matches
    // in it are reported under the PDF's path, with line numbers of this text.
    write_file(root() / ".pemrik/text/work/projects/scan.pdf.txt", "boarding pass\nflight in the scan\n");
    write_file(root() / "work/projects/photo.jpg", "flight");
  }
  // The refused folder is written in lower case while the disk has "Secret", so hiding it must not
  // depend on the case of the name.
  Access app() const {
    return Access::of_app(access::AppRights{"scout", "Scout", {at("/work/projects")}, {at("/work/projects/secret")}});
  }
  // A failed search becomes a list with the error message as its one entry, so a refusal cannot
  // pass for a search that found nothing.
  std::vector<std::string> files_of(const Result<GrepResult>& result) const {
    std::vector<std::string> out;
    if (!result) return {result.error().message()};
    for (const auto& path : result_files(*result)) out.push_back(path.str());
    return out;
  }
  GrepOptions options(std::string pattern, std::string path = "/") const {
    GrepOptions o;
    o.pattern = std::move(pattern);
    o.path = at(path);
    return o;
  }
};

TEST_F(GrepTest, AnAppSearchesOnlyWhatItMaySeeAndExtractedText) {
  EXPECT_EQ(files_of(grep(drive(), app(), options("flight"))),
            (std::vector<std::string>{"/work/projects/plan.md", "/work/projects/scan.pdf"}));
  // "Secret" comes before "plan.md" because a capital S sorts below a small p in byte order.
  const auto owner = files_of(grep(drive(), Access::owner(), options("flight", "/work")));
  EXPECT_EQ(owner, (std::vector<std::string>{"/work/other/c.md", "/work/projects/Secret/b.md",
                                             "/work/projects/plan.md", "/work/projects/scan.pdf"}));
  // The picture has no text: it is neither searched nor counted.
  auto result = grep(drive(), app(), options("flight", "/work/projects"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->searched, 2u);
  EXPECT_EQ(render::grep(*result),
            "/work/projects/plan.md\n1: flight to Lisbon\n\n/work/projects/scan.pdf\n2: flight in the scan\n\n"
            "2 matches in 2 files (searched 2).");
}

// The total cap falling inside a file takes that file's first lines only, in file order;
// counting takes every line of every file.
TEST_F(GrepTest, TheTotalCapFallsInsideAFile) {
  write_file(root() / "log/a.md", "seen 1\nseen 2\nseen 3\n");
  write_file(root() / "log/b.md", "nothing\nseen 4\nseen 5\n");
  write_file(root() / "log/c.md", "seen 6\n");
  GrepOptions o = options("seen", "/log");
  o.max_results = 4;
  auto result = grep(drive(), Access::owner(), o);
  ASSERT_TRUE(result);
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  for (const auto& match : result->matches) lines.emplace_back(match.path.str(), match.line);
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"/log/a.md", 1}, {"/log/a.md", 2}, {"/log/a.md", 3}, {"/log/b.md", 2}}));
  EXPECT_TRUE(result->stopped);
  // max_results is still 4 here, yet the count is 3 + 2 + 1 = 6, so the cap has no say in count
  // output.
  o.output = GrepOutput::Count;
  result = grep(drive(), Access::owner(), o);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->lines_matched, 6u);
  EXPECT_EQ(result->files_matched, 3u);
  EXPECT_EQ(result->searched, 3u);
}

// Files read in one read, ending exactly where a read ends, and read in several: each is
// searched to its last line however its size meets the reads.
TEST_F(GrepTest, EveryFileIsReadToItsEndWhateverItsSize) {
  const std::string line = std::string(1023, 'x') + "\n";  // 1 KiB a line
  const auto text_of = [&](std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += line;
    return text + "last word";
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.md", "last word"},
      {"below.md", text_of(255)},   // a little under one read of 256 KiB
      {"exact.md", std::string(256 * 1024 - 10, 'x') + "\nlast word"},  // a read's size exactly
      {"above.md", text_of(256)},   // a little over it
      {"many.md", text_of(700)},    // several reads
      {"long.md", std::string(600'000, 'y') + " last word\nlast word"},  // a line longer than a read
  };
  for (const auto& [name, text] : files) write_file(root() / "sizes" / name, text);
  auto result = grep(drive(), Access::owner(), options("last word", "/sizes"));
  ASSERT_TRUE(result);
  std::map<std::string, std::vector<std::uint64_t>> lines;
  for (const auto& match : result->matches) lines[match.path.str()].push_back(match.line);
  EXPECT_EQ(lines, (std::map<std::string, std::vector<std::uint64_t>>{{"/sizes/above.md", {257}},
                                                                     {"/sizes/below.md", {256}},
                                                                     {"/sizes/exact.md", {2}},
                                                                     {"/sizes/long.md", {1, 2}},
                                                                     {"/sizes/many.md", {701}},
                                                                     {"/sizes/one.md", {1}}}));
}

// A hidden folder, a folder outside the app's rights and one that does not exist must give the
// same sentence, or the app could learn from the difference what exists. The sentence repeats the
// path as it was asked for.
TEST_F(GrepTest, HiddenAndMissingPathsAreReportedAlike) {
  for (const char* path : {"/work/projects/secret", "/work/other", "/work/nowhere"}) {
    const auto result = grep(drive(), app(), options("flight", path));
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), std::string("not found: ") + path);
  }
  // A file named directly, spelled in another case.
  EXPECT_EQ(files_of(grep(drive(), app(), options("flight", "/Work/Projects/PLAN.md"))),
            (std::vector<std::string>{"/work/projects/plan.md"}));
}

TEST_F(GrepTest, GlobAndRefusals) {
  auto o = options("flight");
  o.glob = "*.md";
  EXPECT_EQ(files_of(grep(drive(), app(), o)), (std::vector<std::string>{"/work/projects/plan.md"}));
  // files_of puts the message of a failed search first in its list, which is what front() reads
  // here.
  o.glob = "[a";
  EXPECT_TRUE(files_of(grep(drive(), app(), o)).front().starts_with("invalid search pattern: error parsing glob '[a'"));
  EXPECT_EQ(files_of(grep(drive(), app(), options(""))).front(), "invalid search pattern: the pattern is empty");
}

TEST_F(GrepTest, HeaderConditionsAndDateSpans) {
  write_file(root() / "work/projects/mail.md", "---\nfrom: \"Ana Lima\"\ntags: [\"Travel plans\", 3]\n---\nflight\n");
  write_file(root() / "work/projects/map.md", "---\ntags: {\"a\": \"travel\"}\n---\nflight\n");
  write_file(root() / "work/projects/2024-05.md", "## Friday 31 May 2024\nflight\n");
  auto o = options("flight", "/work/projects");
  // Key and value both differ in case from the file, and "ana" is just a part of "Ana Lima".
  o.filter.headers = {{"FROM", "ana"}};
  EXPECT_EQ(files_of(grep(drive(), app(), o)), (std::vector<std::string>{"/work/projects/mail.md"}));
  // One entry of the list in mail.md contains the word. In map.md it is inside an object, which a
  // value condition does not look into, though the key alone still finds that file below.
  o.filter.headers = {{"tags", "travel"}};
  EXPECT_EQ(files_of(grep(drive(), app(), o)), (std::vector<std::string>{"/work/projects/mail.md"}));
  o.filter.headers = {{"Tags", ""}};  // the key alone; a key stored as "Tags" would not be found
  EXPECT_EQ(files_of(grep(drive(), app(), o)),
            (std::vector<std::string>{"/work/projects/mail.md", "/work/projects/map.md"}));
  // A month document is dated by its name; its lines by their headings.
  o.filter.headers.clear();
  o.filter.after = std::chrono::year{2024} / std::chrono::May / 20;
  o.filter.before = std::chrono::year{2024} / std::chrono::June / 3;
  EXPECT_EQ(files_of(grep(drive(), app(), o)), (std::vector<std::string>{"/work/projects/2024-05.md"}));
  // The span now starts one day after the only heading, 31 May. The end of 3 June still holds from
  // above and keeps out the shared files, which were written just now.
  o.filter.after = std::chrono::year{2024} / std::chrono::June / 1;
  EXPECT_TRUE(files_of(grep(drive(), app(), o)).empty());
}

TEST_F(GrepTest, FilesOutputDatesEachFile) {
  auto o = options("flight", "/work/projects");
  o.output = GrepOutput::Files;
  const auto result = grep(drive(), app(), o);
  ASSERT_TRUE(result);
  // These two checks stop the test on failure, since the lines after them index the list and
  // dereference the time.
  ASSERT_EQ(result->files.size(), 2u);
  ASSERT_TRUE(result->files[0].modified);
  EXPECT_EQ(result->files[0].modified->size(), 25u);  // 2026-05-12T14:03:07+00:00
}

}  // namespace
}  // namespace pemrik_core::search
