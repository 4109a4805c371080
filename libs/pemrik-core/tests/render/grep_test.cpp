#include "pemrik_core/render/grep.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::render {
namespace {

using search::FileHit;
using search::GrepMatch;
using search::GrepResult;

VPath at(std::string_view text) { return *vpath::parse(text); }

TEST(FormatGrep, NoMatchesWithTheWaitingNote) {
  search::GrepResult result;
  result.searched = 1;
  result.not_read_yet = 1;
  EXPECT_EQ(grep(result),
            "No matches (searched 1 file). Try other wordings together (regex: a|b|c) or shorter words.\n"
            "1 document in linked folders not read yet (Pemrik reads them in the background): they may match too. "
            "cat one to read it now, or search again later.");
  result.searched = 3;
  result.not_read_yet = 0;
  EXPECT_EQ(grep(result), "No matches (searched 3 files). Try other wordings together (regex: a|b|c) or shorter words.");
  // A live account that held its search back found nothing, which is not "no matches".
  result.stopped = true;
  EXPECT_EQ(grep(result), "No matches (searched 3 files), but the search stopped early, so there may be matches it "
                          "didn't reach: search again later, or narrow the folder.");
}

TEST(FormatGrep, MatchingLinesGroupedByFile) {
  search::GrepResult result;
  result.matches = {{at("/a.md"), 3, "three", false}, {at("/a.md"), 9, "nine", false}, {at("/b.md"), 1, "one", false}};
  result.searched = 2500;
  result.files_matched = 2;
  result.lines_matched = 3;
  EXPECT_EQ(grep(result), "/a.md\n3: three\n9: nine\n\n/b.md\n1: one\n\n3 matches in 2 files (searched 2500).");
  // With a context line anywhere, gaps get a separator; adjacent lines do not.
  result.matches = {{at("/a.md"), 2, "two", true},
                    {at("/a.md"), 3, "three", false},
                    {at("/a.md"), 9, "nine", false},
                    {at("/b.md"), 1, "one", false}};
  result.stopped = true;
  result.not_read_yet = 2;
  EXPECT_EQ(grep(result),
            "/a.md\n2- two\n3: three\n--\n9: nine\n\n/b.md\n1: one\n\n3 matches in 2 files (searched 2500). Stopped "
            "early; there may be more \u2014 narrow the folder or pattern, or ask for files or count for exact totals.\n"
            "2 documents in linked folders not read yet (Pemrik reads them in the background): they may match too. "
            "cat one to read it now, or search again later.\n");
}

// The lines of one path may come as several files' lines one after the other (a search of
// live folders after drive files): they read as one file.
TEST(FormatGrep, LinesOfOnePathInTurnReadAsOneFile) {
  search::GrepResult result;
  search::FileLines first(at("/a.md")), second(at("/a.md")), other(at("/b.md"));
  first.add(1, "one", false);
  first.add(2, "two", true);
  second.add(3, "three", false);
  second.add(7, "seven", false);
  other.add(4, "four", false);
  result.matches.append(std::move(first));
  result.matches.append(search::FileLines(at("/c.md")));  // no lines: not kept
  result.matches.append(std::move(second));
  result.matches.append(std::move(other));
  result.files_matched = 2;
  result.lines_matched = 4;
  result.searched = 3;
  ASSERT_EQ(result.matches.size(), 5u);
  EXPECT_EQ(result.matches[3], (GrepMatch{at("/a.md"), 7, "seven", false}));
  EXPECT_EQ(search::result_files(result), (std::vector<VPath>{at("/a.md"), at("/b.md")}));
  EXPECT_EQ(grep(result), "/a.md\n1: one\n2- two\n3: three\n--\n7: seven\n\n/b.md\n4: four\n\n4 matches in 2 files "
                          "(searched 3).");
}

// A long answer is written in pieces: a file's path and the "--" between lines apart must
// come out the same wherever a piece begins.
TEST(FormatGrep, LongAnswerIsTheSameInPieces) {
  search::GrepResult result;
  std::string lines;
  std::uint64_t shown = 0;
  for (int f = 0; f < 5000; ++f) {
    const auto path = at("/notes/n" + std::to_string(f) + ".md");
    lines += (f ? "\n" : "") + path.str() + "\n";
    // Every other path's lines come as two files' lines, so a piece may begin between them.
    search::FileLines head(path), rest(path);
    for (std::uint64_t l : {1, 2, 5, 6, 9, 12, 13}) {
      const bool context = l % 2 == 0;
      if (l == 5 || l == 9 || l == 12) lines += "--\n";
      const std::string text = "line " + std::to_string(f) + ":" + std::to_string(l);
      lines += std::to_string(l) + (context ? "- " : ": ") + text + "\n";
      (f % 2 == 1 && l > 5 ? rest : head).add(l, text, context);
      if (!context) ++shown;
    }
    result.matches.append(std::move(head));
    result.matches.append(std::move(rest));
  }
  ASSERT_GT(result.matches.size(), 2u * 16384);
  result.files_matched = 5000;
  result.lines_matched = shown;
  result.searched = 6000;
  EXPECT_EQ(grep(result), lines + "\n" + std::to_string(shown) + " matches in 5000 files (searched 6000).");
}

TEST(FormatGrep, FileListAndCountForms) {
  search::GrepResult result;
  result.files = {{at("/notes/a.md"), "2024-05-12T14:03:07+02:00", 1}, {at("/notes/b.md"), std::nullopt, 4}};
  result.files_matched = 3;
  result.lines_matched = 1234;
  result.searched = 1000;
  EXPECT_EQ(grep(result),
            "/notes/a.md  (1 line, 2024-05-12)\n/notes/b.md  (4 lines)\n\n3 files match (1,234 lines; searched "
            "1,000). The first 2 are listed; narrow it, or sort by newest.");
  result.stopped = true;
  EXPECT_TRUE(grep(result).ends_with(" A live account stopped at its search limit, so there may be more there."));

  search::GrepResult counted;
  counted.files_matched = 1;
  counted.lines_matched = 1;
  counted.searched = 2500;
  EXPECT_EQ(grep(counted), "1 matching line in 1 file (searched 2,500).");
}

}  // namespace
}  // namespace pemrik_core::render
