/*
 * Compares whole listings, character by character, with the text expected for entries built in
 * memory. One test fixes how names are padded, the other the size column.
 */
#include "pemrik_core/render/listing.hpp"

#include "pemrik_core/format.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pemrik_core::render {
namespace {

walk::Entry row(std::string name, walk::Kind kind, std::optional<std::uint64_t> size = {},
                 std::optional<std::string> modified = {}) {
  walk::Entry out;
  // Joined while `name` still holds its text, which can't be relied on after the move on the next
  // line. The name must be one that makes a path under /v.
  out.path = *vpath::join(*vpath::parse("/v"), name);
  out.name = std::move(name);
  out.kind = kind;
  out.size = size;
  out.modified = std::move(modified);
  return out;
}

TEST(FormatListing, PadsNamesToTheWidestAndAtMostSixty) {
  using walk::Kind;
  // The longest name has 14 characters, which puts the end of both sizes at column 25. A missing
  // size reads 0 B, and a missing date still leaves the two spaces before it.
  EXPECT_EQ(entries(*vpath::parse("/v"), {row("docs", walk::Kind::Folder), row("a", walk::Kind::File, 1500, "2026-05-12T14:03:07+02:00"),
                                          row("longer-name.md", walk::Kind::File, std::nullopt)}),
            "docs/\n"
            "a                  1.5 KB  2026-05-12\n"
            "longer-name.md        0 B  \n");
  // Ten past the cap of sixty: this name is printed whole and pushes its size right, while the
  // one-character name above it gets 59 spaces.
  const std::string wide(70, 'w');
  EXPECT_EQ(entries(*vpath::parse("/v"), {row("\u00e9", walk::Kind::File, 5), row(wide, walk::Kind::File, 5)}),
            "\u00e9" + std::string(59, ' ') + "       5 B  \n" + wide + "       5 B  \n");
  EXPECT_EQ(entries(*vpath::parse("/personal/notes"), {}), "/personal/notes is empty.");
  // Names of many bytes are padded by their characters, whichever bytes they straddle.
  const std::string accents = "r\u00e9sum\u00e9 \u00e9t\u00e9 \U0001F4C4.md";  // 22 bytes, 15 characters
  const std::string straddling = "abcdefg\u00e9";  // the accent's second byte is the ninth
  EXPECT_EQ(entries(*vpath::parse("/v"), {row(accents, walk::Kind::File, 5), row("plain name here", walk::Kind::File, 5),
                                          row(straddling, walk::Kind::File, 5)}),
            accents + std::string(8, ' ') + "5 B  \n" + "plain name here" + std::string(8, ' ') + "5 B  \n" + straddling +
                std::string(15, ' ') + "5 B  \n");
}

// Sizes are written in place; the column must read as the general formatting of `bytes`.
TEST(FormatListing, SizeColumnReadsAsBytesRightAligned) {
  // 99'949 and 99'950 lie either side of a half step when thousands are rounded to a tenth,
  // 999'499 and 999'500 when rounded to a whole.
  for (std::uint64_t size : {0ull, 1ull, 9ull, 10ull, 99ull, 100ull, 999ull, 1000ull, 1049ull, 99'949ull, 99'950ull,
                             999'499ull, 999'500ull, 123'456'789ull, 18'446'744'073'709'551'615ull}) {
    const std::string expected = fmt::format("a   {:>8}  2026-05-12\n", format::bytes(size));
    EXPECT_EQ(entries(*vpath::parse("/v"), {row("a", walk::Kind::File, size, "2026-05-12T14:03:07+02:00")}), expected)
        << size;
  }
}

}  // namespace
}  // namespace pemrik_core::render
