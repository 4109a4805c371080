/*
 * Compares whole folder listings with their exact text, since column widths depend on all the rows
 * together.
 */
#include "pemrik_core/format/listing.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::format {
namespace {

tools::Entry row(std::string name, tools::Kind kind, std::optional<std::uint64_t> size = {},
                 std::optional<std::string> modified = {}) {
  tools::Entry out;
  // The path must be built before the next line moves name away.
  out.path = *vpath::join(*vpath::parse("/v"), name);
  out.name = std::move(name);
  out.kind = kind;
  out.size = size;
  out.modified = std::move(modified);
  return out;
}

TEST(FormatListing, PadsNamesToTheWidestAndAtMostSixty) {
  using tools::Kind;
  // A file without a size shows 0 B, and one without a date ends in the two separating spaces. A
  // folder row stops after its slash.
  EXPECT_EQ(entries(*vpath::parse("/v"), {row("docs", Kind::Folder), row("a", Kind::File, 1500, "2026-05-12T14:03:07+02:00"),
                                          row("longer-name.md", Kind::File, std::nullopt)}),
            "docs/\n"
            "a                  1.5 KB  2026-05-12\n"
            "longer-name.md        0 B  \n");
  const std::string wide(70, 'w');
  // Padding counts characters, not bytes: é takes two bytes but gets 59 spaces to reach 60. The
  // 70-letter name is not cut, so its size stands further right.
  EXPECT_EQ(entries(*vpath::parse("/v"), {row("\u00e9", Kind::File, 5), row(wide, Kind::File, 5)}),
            "\u00e9" + std::string(59, ' ') + "       5 B  \n" + wide + "       5 B  \n");
  EXPECT_EQ(entries(*vpath::parse("/personal/notes"), {}), "/personal/notes is empty.");
}

}  // namespace
}  // namespace pemrik_core::format
