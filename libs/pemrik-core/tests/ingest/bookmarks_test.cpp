/*
 * Checks how a browser's bookmark file is parsed into nested folders, rendered as Markdown and
 * imported. Two tests call parse directly and render its result; the fixture's run packs files
 * into a zip and goes through connectors::import, so that what lands on the drive can be compared.
 */
#include "pemrik_core/ingest/bookmarks.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::bookmarks;

// As Chrome's bookmark manager writes it.
const std::string kChrome = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks bar</H3>
    <DL><p>
        <DT><A HREF="https://a.org/?x=1&amp;y=2" ADD_DATE="1700000000123">A
        &amp; B</A>
        <DD>Read later
        <DT><H3>Empty</H3>
        <DL><p>
        </DL><p>
        <DT><H3>Tools</H3>
        <DL><p>
            <DT><A HREF="javascript:void(0)" ADD_DATE="0">Mark  it</A>
            <DT><A HREF="place:sort=8">Recent</A>
        </DL><p>
    </DL><p>
    <DT><A HREF=" https://top.org/ " ADD_DATE="1700000000123456">Top</A>
    <DT><A NAME="x">no address</A>
</DL><p>
)html";

TEST(BookmarkFiles, FoldersLinksAndDescriptions) {
  // The dates fall at 22:13 UTC, so a zone two hours further east would print the next day.
  ScopedZone zone("UTC0");
  const auto root = parse(kChrome);
  EXPECT_EQ(root.name, "Bookmarks");
  // The A tag without HREF is dropped, while the place: link counts although render gives it no
  // line.
  EXPECT_EQ(root.count(), 4u);
  ASSERT_EQ(root.folders.size(), 1u);
  std::string out;
  std::vector<std::string> path;
  render(root, 0, path, out);
  // ADD_DATE in seconds, milliseconds and microseconds gives the same day here, and 0 gives none.
  // Loose links come before folders, and the empty folder gets no heading.
  EXPECT_EQ(out,
            "- [Top](https://top.org/) · added 2023-11-14\n\n"
            "## Bookmarks bar\n\n"
            "- [A & B](https://a.org/?x=1&y=2) · added 2023-11-14 — Read later\n\n"
            "### Tools\n\n"
            "- Mark it (bookmarklet)\n\n");
}

TEST(BookmarkFiles, DeepFoldersAndBrokenTags) {
  std::string deep = "<H1>Deep</H1>";
  for (int i = 1; i <= 40; ++i) deep += "<DT><H3>F" + std::to_string(i) + "</H3><DL><p><DT><A HREF=\"https://x/" + std::to_string(i) + "\">" + std::to_string(i) + "</A>";
  for (int i = 1; i <= 40; ++i) deep += "</DL>";
  const auto root = parse(deep);
  const Folder* folder = &root;
  for (int level = 0; level < 32; ++level) {
    ASSERT_EQ(folder->folders.size(), 1u) << level;
    folder = &folder->folders.front();
  }
  EXPECT_TRUE(folder->folders.empty());
  EXPECT_EQ(folder->name, "F32");
  // Nesting stops at 32 levels, so the links of F33 to F40 land in F32: its own plus 8 make 9.
  EXPECT_EQ(folder->bookmarks.size(), 9u);
  std::string out;
  std::vector<std::string> path;
  render(root, 0, path, out);
  // F1 starts at the second heading level, so F6 would need a seventh; it stays at Markdown's
  // sixth and spells out its path.
  EXPECT_NE(out.find("###### F1 › F2 › F3 › F4 › F5 › F6\n"), std::string::npos);

  // A "<" with no ">" after it ends the tags; the scan stays linear.
  const std::string open(1 << 20, '<');
  // Searching to the end again from each of the 1,048,576 brackets would take some 5 × 10^11
  // steps.
  EXPECT_EQ(parse("<H1>T</H1>" + open).name, "T");
  EXPECT_EQ(parse("<DL><DT><A HREF=\"https://a\">x</A></DL>" + std::string(1 << 20, 'a')).count(), 1u);
}

class BookmarkImport : public DriveTest {
protected:
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    // A new name at each call keeps the earlier zip from being overwritten.
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "bookmarks", file, filing::Target{"persona", std::nullopt});
  }
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

TEST_F(BookmarkImport, FoldersOfOneNameMergeIntoOneDocument) {
  // The folder's name differs in case, yet it merges, and the name met first stands.
  const std::string other = "<!DOCTYPE NETSCAPE-Bookmark-file-1><H1>Favoris</H1><DL><DT><H3>bookmarks bar</H3><DL>"
                            "<DT><A HREF=\"https://c.org/\">C</A></DL></DL>";
  const std::vector<std::pair<std::string, std::string>> members = {
      {"Bookmarks.html", kChrome}, {"favoris.html", other}, {"index.html", "<html>not read</html>"}};
  auto report = run(members);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->added, 2u);
  // The folder is the title here, so Tools moves up from ### to ##. The 4 includes the place:
  // link, which has no line.
  EXPECT_EQ(read_file(root() / "persona/bookmarks/me/Bookmarks bar.md"),
            "---\nservice: \"Browser bookmarks\"\nfolder: \"Bookmarks bar\"\nbookmarks: 4\n---\n\n# Bookmarks bar\n\n"
            "- [A & B](https://a.org/?x=1&y=2) · added 2023-11-14 — Read later\n\n## Tools\n\n- Mark it (bookmarklet)\n\n"
            "- [C](https://c.org/)\n");
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/bookmarks/me/Bookmarks.md"));
  const auto before = snapshot(root());
  // A second import of the same files must not double the links.
  ASSERT_TRUE(run(members));
  EXPECT_EQ(snapshot(root()), before);

  auto none = run({{"index.html", "<html><p>hello</p></html>"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "this doesn't look like a bookmarks export: save your bookmarks as an HTML file from the browser's bookmark "
            "manager");
}

}  // namespace
}  // namespace pemrik_core::testing
