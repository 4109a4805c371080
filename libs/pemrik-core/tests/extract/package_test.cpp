/*
 * Builds small zip archives in memory and checks how Package opens them, finds members, limits
 * what it reads and follows relationships between parts. The order of the tests goes from the
 * container inwards: refusal of other bytes, lookup by name, the size limits, then relationship
 * targets and numbered parts. Absence and failure are kept apart throughout: a member that is not
 * there is a good result holding nothing.
 */
#include "pemrik_core/extract/package.hpp"

#include "pemrik_core/extract/budget.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::office {
namespace {

using office_testing::zip_of;

TEST(Package, RefusesWhatIsNotAZip) {
  auto package = Package::open("not a zip at all");
  ASSERT_FALSE(package);
  // Only the fixed start of the sentence is pinned, so the detail after it may change freely.
  EXPECT_TRUE(package.error().starts_with("not a valid Office file: ")) << package.error();
}

TEST(Package, FindsMembersExactlyThenIgnoringCase) {
  std::string bytes = zip_of({{"Word/Document.xml", "folded"}, {"word/document.xml", "exact"}, {"A.xml", "a"}});
  auto package = Package::open(bytes);
  ASSERT_TRUE(package);
  // The exact name must win even though a member equal except for case stands earlier in the
  // archive.
  EXPECT_EQ(package->part("word/document.xml").value(), "exact");
  EXPECT_EQ(package->part("a.XML").value(), "a");
  EXPECT_EQ(package->part("missing.xml").value(), std::nullopt);
  // No member has this exact spelling and two match when case is ignored; the one added first is
  // expected.
  EXPECT_EQ(package->part("WORD/DOCUMENT.XML").value(), "folded");
}

TEST(Package, CutsLargeMembersAndSpendsItsBudget) {
  // Each of these members is 1000 bytes over the limit for one member, so a read must give exactly
  // kMaxDocument bytes and not fail.
  std::string big(kMaxDocument + 1000, 'x');
  std::string bytes = zip_of({{"a", big}, {"b", big}, {"c", big}, {"d", big}, {"e", "small"}});
  auto package = Package::open(bytes);
  ASSERT_TRUE(package);
  for (std::string_view name : {"a", "b", "c", "d"}) {
    auto data = package->part_bytes(name);
    ASSERT_TRUE(data && *data);
    EXPECT_EQ((*data)->size(), kMaxDocument);
  }
  // Four cut reads use up the whole budget, so kPackageBudget has to stay four times kMaxDocument
  // for this test to hold.
  EXPECT_EQ(package->bytes_read(), kPackageBudget);
  // The member exists and is small, but once the budget is spent it reads as if it were absent.
  EXPECT_EQ(package->part_bytes("e").value(), std::nullopt);
}

TEST(Package, RelationshipsResolveAndSkipExternalTargets) {
  std::string rels =
      "<Relationships><Relationship Id='rId1' Type='http://x/officeDocument/2006/relationships/worksheet' "
      "Target='worksheets/sheet1.xml'/><Relationship Id='rId2' Type='sharedStrings' Target='/xl/strings.xml'/>"
      "<Relationship Id='rId3' Type='a/hyperlink' Target='http://example.com' TargetMode='EXTERNAL'/>"
      "<Relationship Id='rId4' Type='a/b'/><Relationship Id='rId5' Type='a/styles' Target='../styles.xml'/><broken";
  std::string bytes = zip_of({{"xl/_rels/workbook.xml.rels", rels}, {"_rels/.rels", "<Relationship Id='r' Type='t' Target='xl/workbook.xml'/>"}});
  auto package = Package::open(bytes);
  ASSERT_TRUE(package);
  auto found = package->relationships("xl/workbook.xml");
  // Three of five remain: rId3 is external, with the mode matched in any case, and rId4 has no
  // target. The cut tag at the end does not lose the entries before it.
  ASSERT_EQ(found.size(), 3u);
  // The kind is what follows the last slash of Type; a Type without a slash, as in rId2, is taken
  // whole.
  EXPECT_EQ(found[0].kind, "worksheet");
  EXPECT_EQ(found[0].target, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(found[1].kind, "sharedStrings");
  EXPECT_EQ(found[1].target, "xl/strings.xml");
  EXPECT_EQ(found[2].target, "styles.xml");
  // An empty part name stands for the package itself, whose relationships lie in _rels/.rels and
  // resolve from the root.
  ASSERT_EQ(package->relationships("").size(), 1u);
  EXPECT_EQ(package->relationships("").front().target, "xl/workbook.xml");
}

TEST(Package, ResolvesTargets) {
  struct Case { std::string_view folder, target, name; };
  // A leading slash ignores the folder, empty and "." segments vanish, and ".." stops at the root:
  // "../../x.xml" from "xl" climbs one level and gives "x.xml".
  const std::vector<Case> cases = {{"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                                   {"xl", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
                                   {"xl", "../../x.xml", "x.xml"},
                                   {"ppt/slides", "../media/a.png", "ppt/media/a.png"},
                                   {"word", "./a//b.xml", "word/a/b.xml"}};
  for (const auto& c : cases) EXPECT_EQ(resolve(c.folder, c.target), c.name) << c.target;
}

TEST(Package, NumberedPartsInNumberOrder) {
  std::vector<std::pair<std::string, std::string>> members;
  // A name counts only when a whole number follows the prefix directly. No digits, a letter, a
  // minus sign, a number beyond 32 bits and the file in the _rels folder all drop out, while "+3"
  // is read as 3.
  for (std::string name : {"slide10.xml", "slide2.xml", "slide1.xml", "slide.xml", "slideA.xml", "slide-1.xml",
                           "slide99999999999.xml", "slide+3.xml", "_rels/slide1.xml.rels"})
    members.emplace_back("ppt/slides/" + name, "<p/>");
  std::string bytes = zip_of(members);
  auto package = Package::open(bytes);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->numbered("ppt/slides/", "slide"),
            (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide+3.xml",
                                      "ppt/slides/slide10.xml"}));
}

}  // namespace
}  // namespace pemrik_core::extract::office
