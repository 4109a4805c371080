/*
 * Checks how names inside a Notion export are taken apart, how file names are reserved per folder,
 * and how links and table cells are written. The helpers are called directly on paths and texts,
 * without a drive.
 */
#include "pemrik_core/ingest/notion.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::notion;

// Thirty-two hex digits in mixed case, so that a test can see ids being turned to lower case.
const std::string kId = "0123456789abcdef0123456789ABCDEF";
const std::string kLower = "0123456789abcdef0123456789abcdef";

// Outer zip and export folders are dropped, but just when the rest of the name fits: "notes" is no
// hex id and "Part-x" has no number, so those folders stay. A zip that is itself the last part
// stays too. Hidden, __MACOSX and empty paths give nothing.
TEST(NotionNames, WrappersIdsAndKindsOfExportNames) {
  const std::pair<std::string, std::vector<std::string>> parts[] = {
      {"Export-3f2a-9c1d-Part-1.zip/Export-3f2a-9c1d-Part-1/Page.md", {"Page.md"}},
      {"export-3F2A.zip/EXPORT-3f2a/Sub/Page.md", {"Sub", "Page.md"}},
      {"export-notes/Page.md", {"export-notes", "Page.md"}},
      {"outer.zip/Export-ab-Part-x/Page.md", {"Export-ab-Part-x", "Page.md"}},
      {"a.zip", {"a.zip"}},
  };
  for (const auto& [entry, expected] : parts) {
    const auto got = inner_parts(entry);
    ASSERT_TRUE(got) << entry;
    EXPECT_EQ(std::vector<std::string>(got->begin(), got->end()), expected) << entry;
  }
  EXPECT_FALSE(inner_parts("a/.hidden/b.md"));
  EXPECT_FALSE(inner_parts("__MACOSX/b.md"));
  EXPECT_FALSE(inner_parts("//"));

  EXPECT_EQ(split_id(" " + kId).title, "Untitled");
  EXPECT_EQ(split_id(kId).id, kLower);
  EXPECT_EQ(split_id("Plan  " + kId).title, "Plan");
  // An id counts only after a space or as the whole name; behind a hyphen it stays part of the
  // title.
  EXPECT_FALSE(split_id("Plan-" + kId).id);
  EXPECT_EQ(page_or_table("Tasks " + kId + ".CSV")->kind, Kind::Table);
  EXPECT_EQ(page_or_table("Tasks " + kId + "_all.csv")->kind, Kind::TableAll);
  // The extension may be in any case, but the "_all" suffix must be lower case. Otherwise the file
  // is still recognised, only without an id.
  EXPECT_FALSE(page_or_table("Tasks " + kId + "_ALL.csv")->id);
  EXPECT_FALSE(page_or_table("a.png"));
}

// Names are compared without regard to case, and "Plans" also blocks "plans.MD" for another owner.
// A name held alone leaves its .md twin free, and other folders are not affected.
TEST(NotionNames, TakenNamesBlockTheirMarkdownTwinUnlessTheOwnerAsks) {
  Names names;
  const auto folder = *vpath::parse("/v/notion/me");
  names.hold(folder, "Plans", "1");
  EXPECT_FALSE(names.free(folder, "plans.MD", "2"));
  EXPECT_TRUE(names.free(folder, "Plans", "1"));
  names.hold_alone(folder, "pic.png", "e");
  EXPECT_TRUE(names.free(folder, "pic.png.md", "2"));
  EXPECT_TRUE(names.free(*vpath::parse("/v/notion"), "Plans", "2"));
}

// The first path is the folder the link starts from, so from /v/n/a/b two steps up reach /v/n.
// Brackets, spaces, # and % are escaped because they would break a Markdown link. A cell loses a
// bracketed target only if it contains an id.
TEST(NotionLinks, RelativePathsAndCells) {
  const auto at = [](const char* text) { return *vpath::parse(text); };
  EXPECT_EQ(relative(at("/v/n"), at("/v/n/My (old) [x] #1%.md")), "My%20%28old%29%20%5Bx%5D%20%231%25.md");
  EXPECT_EQ(relative(at("/v/n/a/b"), at("/v/n/c.md")), "../../c.md");
  EXPECT_EQ(relative(at("/v/n"), at("/v/n")), "");
  EXPECT_EQ(clean_cell("Ideas (Ideas%20" + kId + ".md),  Sub (x/Sub%20" + kId + ".md)"), "Ideas, Sub");
  EXPECT_EQ(clean_cell("kept (no id here)  "), "kept (no id here)");
}

}  // namespace
}  // namespace pemrik_core::testing
