/*
 * Compares the text `cat` gives for hand-made windows of a file, with line numbers and without.
 */
#include "pemrik_core/render/read.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::render {
namespace {

// `total` is given apart from `lines`, so a window can stand for part of a longer file.
walk::CatResult window(std::uint64_t start, std::vector<std::string> lines, std::uint64_t total, bool truncated) {
  walk::CatResult out;
  out.path = *vpath::parse("/notes/a.md");
  out.start_line = start;
  for (const auto& line : lines) out.add_line(line);
  out.total_lines = total;
  out.truncated = truncated;
  return out;
}

TEST(FormatRead, NumbersLinesInAFieldOfFive) {
  EXPECT_EQ(cat(window(7, {"seven", ""}, 8, false), true), "    7  seven\n    8  \n");
  // Six digits outgrow the field and are printed whole, not cut.
  EXPECT_EQ(cat(window(123456, {"far"}, 123456, false), true), "123456  far\n");
  EXPECT_EQ(cat(window(7, {"seven", ""}, 8, false), false), "seven\n\n");
}

TEST(FormatRead, SaysWhereToReadOnAndWhenNothingIsLeft) {
  std::vector<std::string> lines(400, "x");
  const std::string text = cat(window(1, lines, 1000, true), true);
  EXPECT_TRUE(text.ends_with("  400  x\n\u2026 lines 401\u20131000 of 1000 not shown; read on with offset 401.\n"));
  EXPECT_EQ(cat(window(50, {}, 10, false), true), "/notes/a.md has no text at line 50.\n");
}

}  // namespace
}  // namespace pemrik_core::render
