#include "pemrik_core/tools/cat.hpp"

#include "app_drive_fixture.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/render/read.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pemrik_core::tools {
namespace {

using testing::vp;
using testing::write_file;

class CatTest : public testing::AppDriveTest {
protected:
  // The numbered window as an AI app reads it, or the error sentence.
  std::string shown(std::string_view path, std::uint64_t offset = 1, std::uint64_t limit = 0) {
    auto result = cat(drive(), scout(), vp(path), offset, limit);
    if (!result) return result.error().message();
    return render::cat(*result, true);
  }
  std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
};

TEST_F(CatTest, ReadsAFileInAnySpellingOfItsPath) {
  auto result = cat(drive(), scout(), vp("/Work/PROJECTS/plan.MD"), 0, 0);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->path, vp("/work/projects/Plan.md"));
  EXPECT_EQ(result->source, walk::TextSource::Original);
  EXPECT_EQ(render::cat(*result, true), "    1  # Plan\n    2  ship it\n");
  EXPECT_EQ(render::cat(*result, false), "# Plan\nship it\n");
}

TEST_F(CatTest, PagesThroughALongFileWithANoteWhereToReadOn) {
  write_file(root() / "work/projects/long.md", numbered_lines(1000));
  const std::string first = shown("/work/projects/long.md");
  EXPECT_TRUE(first.starts_with("    1  line 1\n    2  line 2\n")) << first.substr(0, 40);
  EXPECT_TRUE(first.ends_with("  400  line 400\n\u2026 lines 401\u20131000 of 1000 not shown; read on with offset 401.\n"));
  EXPECT_EQ(shown("/work/projects/long.md", 0), first);
  EXPECT_EQ(shown("/work/projects/long.md", 401, 2),
            "  401  line 401\n  402  line 402\n\u2026 lines 403\u20131000 of 1000 not shown; read on with offset 403.\n");
  EXPECT_EQ(shown("/work/projects/long.md", 1000), " 1000  line 1000\n");
  EXPECT_EQ(shown("/work/projects/long.md", 5000), "/work/projects/long.md has no text at line 5000.\n");
}

TEST_F(CatTest, CutsLongLinesAndStopsAtTheByteBudget) {
  struct Case {
    std::size_t line_length;
    std::size_t lines;
    std::size_t shown;
  };
  // 60 lines of 2000 bytes fill the budget exactly; cut lines of 2003 bytes allow 59.
  for (const Case& c : {Case{2000, 100, 60}, Case{100000, 100, 59}, Case{200000, 1, 1}}) {
    std::string text;
    for (std::size_t i = 0; i < c.lines; ++i) text += std::string(c.line_length, 'a') + "\n";
    write_file(root() / "work/projects/wide.txt", text);
    auto result = cat(drive(), scout(), vp("/work/projects/wide.txt"), 1, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->line_count(), c.shown) << c.line_length;
    EXPECT_EQ(result->truncated, c.shown < c.lines);
    const std::string expected_line =
        c.line_length > 2000 ? std::string(2000, 'a') + "\u2026" : std::string(c.line_length, 'a');
    EXPECT_EQ(result->line(0), expected_line);
  }
  // Characters, not bytes, are counted: 2001 two-byte letters are cut after 2000 of them.
  std::string wide;
  for (int i = 0; i < 2001; ++i) wide += "\u00e9";
  write_file(root() / "work/projects/wide.txt", wide);
  auto result = cat(drive(), scout(), vp("/work/projects/wide.txt"), 1, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->line(0), wide.substr(0, 4000) + "\u2026");
}

TEST_F(CatTest, SplitsLinesAtLineFeedsDroppingOneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{{"a\r\nb\n", {"a", "b"}},
                                         {"", {}},
                                         {"a\n\nb", {"a", "", "b"}},
                                         {"a\r\r\n", {"a\r"}},
                                         {"\n", {""}}}) {
    const walk::CatResult result = window(c.text, 1, 0);
    EXPECT_EQ(result.lines(), c.lines) << error::quote(c.text);
    EXPECT_EQ(result.total_lines, c.lines.size());
    EXPECT_FALSE(result.truncated);
  }
  // Ten lines: offset 10 shows the last, offset 11 nothing, neither truncated.
  const std::string ten = numbered_lines(10);
  EXPECT_EQ(window(ten, 10, 0).lines(), std::vector<std::string>{"line 10"});
  EXPECT_FALSE(window(ten, 10, 0).truncated);
  EXPECT_TRUE(window(ten, 11, 0).lines().empty());
  EXPECT_FALSE(window(ten, 11, 0).truncated);
  // A window inside the text counts every line, the last one without its line feed too.
  const walk::CatResult middle = window("a\r\nb\r\nc", 2, 1);
  EXPECT_EQ(middle.lines(), std::vector<std::string>{"b"});
  EXPECT_EQ(middle.total_lines, 3u);
  EXPECT_TRUE(middle.truncated);
}

TEST_F(CatTest, HiddenFilesAreReportedExactlyLikeMissingOnes) {
  for (const char* hidden : {"/work/projects/private/secret.md", "/work/projects/Private/SECRET.md",
                             "/work/other/x.md", "/personal/diary.md", "/work/projects/nothing.md"}) {
    auto result = cat(drive(), scout(), vp(hidden), 1, 0);
    ASSERT_FALSE(result) << hidden;
    EXPECT_EQ(result.error(), Error(error::NotFound{hidden}));
  }
  EXPECT_TRUE(cat(drive(), Access::owner(), vp("/work/projects/private/secret.md"), 1, 0));
}

// A call holds the drive's folder, and a file spelled as on disk is then opened in one step:
// every answer is the same as when each name is looked up in turn.
TEST_F(CatTest, AnswersAreTheSameWhenTheDrivesFolderIsHeld) {
  write_file(root() / "work/projects/old.txt", "caf\xe9\n");
  write_file(drive().text_path(vp("/work/projects/report.pdf")), "Quarterly\n");
  std::filesystem::create_symlink(root() / "work/projects/Plan.md", root() / "work/projects/link.md");
  std::filesystem::create_symlink(root() / "work/projects/notes", root() / "work/projects/linked");
  ASSERT_EQ(::mkfifo((root() / "work/projects/pipe.md").c_str(), 0600), 0);
  const std::vector<std::string> paths = {
      "/work/projects/Plan.md",      "/work/projects/PLAN.md",    "/work/projects/old.txt",
      "/work/projects/report.pdf",   "/work/projects/notes",      "/work/projects/notes/a.md",
      "/work/projects/link.md",      "/work/projects/linked/a.md", "/work/projects/pipe.md",
      "/work/projects/private/secret.md", "/work/other/x.md",     "/work/projects/missing.md"};
  std::vector<std::string> plain;
  for (const auto& path : paths) plain.push_back(shown(path));
  EXPECT_EQ(plain[0], "    1  # Plan\n    2  ship it\n");
  EXPECT_EQ(plain[2], "    1  caf\u00e9\n");
  EXPECT_EQ(plain[6], "not found: /work/projects/link.md");
  EXPECT_EQ(plain[8], "not found: /work/projects/pipe.md");
  files::HeldRoot held(root());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(shown(paths[i]), plain[i]) << paths[i];
}

TEST_F(CatTest, FoldersAlbumsAndFilesWithoutTextAreRefused) {
  write_file(root() / "work/projects/Holidays.album", "{}");
  EXPECT_EQ(shown("/work/projects/notes"), "/work/projects/notes is a folder");
  EXPECT_EQ(shown("/work/projects/Holidays.album"), "/work/projects/Holidays.album is a folder");
  EXPECT_EQ(shown("/work/projects/REPORT.pdf"),
            "/work/projects/report.pdf has no readable text \u2014 use get_original for the file itself");
}

TEST_F(CatTest, ExtractedAndOlderEncodedTextsAreDecoded) {
  // The cached extraction of the PDF, cut at 16 MiB like any text.
  write_file(drive().text_path(vp("/work/projects/report.pdf")), "Quarterly r\xe9sultats\n");
  auto extracted = cat(drive(), scout(), vp("/work/projects/report.pdf"), 1, 0);
  ASSERT_TRUE(extracted) << extracted.error().message();
  EXPECT_EQ(extracted->source, walk::TextSource::Extracted);
  EXPECT_EQ(extracted->lines(), std::vector<std::string>{"Quarterly r\u00e9sultats"});

  write_file(root() / "work/projects/old.txt", "caf\xe9\n");
  auto older = cat(drive(), scout(), vp("/work/projects/old.txt"), 1, 0);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->lines(), std::vector<std::string>{"caf\u00e9"});
  EXPECT_EQ(extract::older_encoding_text(root() / "work/projects/old.txt"), "caf\u00e9\n");
  EXPECT_EQ(extract::older_encoding_text(root() / "work/projects/Plan.md"), std::nullopt);
}

TEST_F(CatTest, ItemsOfLiveMountsAreReadThroughTheirSource) {
  // A source whose items are read live, and whose "recording.m4a" and "big.txt" have files on
  // this computer.
  auto source = std::make_shared<testing::MemorySource>("files");
  for (const char* name : {"mail.md", "recording.m4a", "big.txt"}) {
    source->put({name}, "read live: " + std::string(name) + "\r\nsecond\n");
  }
  source->folders = {{"Box"}};
  source->local_files = {{{"recording.m4a"}, folder_.path() / "recording.m4a"},
                         {{"big.txt"}, folder_.path() / "big.txt"}};
  auto provider = std::make_shared<testing::FixedMounts>();
  provider->list = {live::Mount{vp("/work/projects/inbox"), source}};
  live::install_global(provider);

  auto result = cat(drive(), scout(), vp("/work/projects/Inbox/mail.md"), 1, 0);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->source, walk::TextSource::Live);
  EXPECT_EQ(result->path, vp("/work/projects/inbox/mail.md"));
  EXPECT_EQ(result->lines(), (std::vector<std::string>{"read live: mail.md", "second"}));
  EXPECT_EQ(shown("/work/projects/inbox"), "/work/projects/inbox is a folder");
  EXPECT_EQ(shown("/work/projects/inbox/Box"), "/work/projects/inbox/Box is a folder");
  EXPECT_EQ(shown("/work/projects/inbox/gone.md"), "not found: gone.md");

  // Shown as read from the service just now, so each read asks the source: a changed
  // document shows its new text, one deleted there is gone, not served from the cache.
  source->put({"mail.md"}, "changed\n");
  EXPECT_EQ(shown("/work/projects/inbox/mail.md"), "    1  changed\n");
  source->docs.erase({"mail.md"});
  EXPECT_EQ(shown("/work/projects/inbox/mail.md"), "not found: mail.md");
  EXPECT_FALSE(live::read_cached(*source, {"mail.md"})) << "nor kept for a search";

  // Local files behind a mount are read in place only when the mount is a linked folder;
  // this one is not, so they too come through the source.
  write_file(folder_.path() / "big.txt", "in place");
  EXPECT_EQ(shown("/work/projects/inbox/big.txt"), "    1  read live: big.txt\n    2  second\n");
}

TEST_F(CatTest, LinkedFilesReportTooBigAndPendingRecordings) {
  const auto outside = folder_.path() / "linked";
  // A recording without a transcript, and a text file too big to read here.
  write_file(outside / "memo.m4a", std::string(5'000'000, 'r'));
  std::filesystem::create_directories(outside);
  {
    std::ofstream big(outside / "big.txt", std::ios::binary);
    big.seekp(20 * 1'048'576);
    big << "x";
  }
  auto memo = linked_text_now(drive(), vp("/personal/local/linked/memo.m4a"), outside / "memo.m4a");
  ASSERT_FALSE(memo);
  EXPECT_EQ(memo.error().message(),
            "/personal/local/linked/memo.m4a is a recording: its transcript is made in the background. Try again "
            "later, or use get_original for the file itself.");
  auto big = linked_text_now(drive(), vp("/personal/local/linked/big.txt"), outside / "big.txt");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(),
            "/personal/local/linked/big.txt is too big to read here (20 MB; the most is 16 MB): use get_original "
            "for the file itself");
  // A recording over 64 MiB is not waited for.
  {
    std::ofstream huge(outside / "long.m4a", std::ios::binary);
    huge.seekp(70'000'000);
    huge << "x";
  }
  auto huge = linked_text_now(drive(), vp("/personal/local/linked/long.m4a"), outside / "long.m4a");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), Error(error::NoText{"/personal/local/linked/long.m4a"}));
  // A linked text file in an older encoding is decoded; one reached through a link is not read.
  write_file(outside / "old.txt", "na\xefve\n");
  EXPECT_EQ(linked_text_now(drive(), vp("/personal/local/linked/old.txt"), outside / "old.txt"), "na\u00efve\n");
  std::filesystem::create_directory_symlink(outside, folder_.path() / "via");
  EXPECT_FALSE(linked_text_now(drive(), vp("/personal/local/linked/old.txt"), folder_.path() / "via/old.txt"));
}

}  // namespace
}  // namespace pemrik_core::tools
