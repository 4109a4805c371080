/*
 * Builds ebooks as zip archives in memory and checks which pages are read and in what order.
 * ebook::text gets the archive and a function that turns one page's HTML into text; it follows the
 * container file to the package file, and from there the spine through the manifest. The fallbacks
 * for a book without a spine or a container, and the refusals for locked or damaged books, are
 * tested next to that main path.
 */
#include "pemrik_core/extract/epub.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::ebook {
namespace {

using office_testing::fixture;
using office_testing::zip_of;

// Stands in for the entry's HTML reader: markup dropped, text kept.
std::string strip_tags(std::string_view html) {
  // No space or newline is put in place of a tag, so the blank lines in the expected texts come
  // from ebook::text itself.
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  return out;
}

// With the default title the element is still written, but empty; the book's text then starts with
// its first page and no title line.
std::string opf(std::string_view manifest, std::string_view spine, std::string_view title = "") {
  return "<package><metadata><dc:title>" + std::string(title) + "</dc:title></metadata><manifest>" +
         std::string(manifest) + "</manifest><spine>" + std::string(spine) + "</spine></package>";
}

// The package file lies in a folder, so the hrefs in its manifest are resolved against OEBPS/.
const std::string kContainer =
    "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>";

TEST(Epub, PandocBook) {
  auto text = ebook::text(fixture("book.epub"), strip_tags);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("The Long Voyage\n\n")) << *text;
  auto departure = text->find("We left the harbour at dawn.");
  auto arrival = text->find("The island rose from the sea.");
  ASSERT_NE(departure, std::string::npos) << *text;
  EXPECT_LT(departure, arrival);
}

TEST(Epub, SpineOrderAndSkippedEntries) {
  // The spine lists c1 before c2, the reverse of the manifest, and the text follows the spine. The
  // picture is passed over for its media type, and gone because no manifest item has that id. To
  // find the second page, the href loses its #part2 and has %20 decoded. White space in the title
  // is collapsed.
  std::string book = zip_of({
      {"META-INF/container.xml", kContainer},
      {"OEBPS/content.opf",
       opf("<item id='c2' href='Text/chapter%201.xhtml#part2' media-type='application/xhtml+xml'/>"
           "<item id='c1' href='one.xhtml' media-type='application/xhtml+xml'/>"
           "<item id='img' href='cover.png' media-type='image/png'/><item href='orphan.xhtml'/>",
           "<itemref idref='c1'/><itemref idref='img'/><itemref idref='gone'/><itemref idref='c2'/>", "\n  A \n Title ")},
      {"OEBPS/one.xhtml", "<p>First</p>"},
      {"OEBPS/Text/chapter 1.xhtml", "<p>Second</p>"},
  });
  EXPECT_EQ(ebook::text(book, strip_tags).value(), "A Title\n\nFirst\n\nSecond\n\n");
  // With an empty spine the pages come in manifest order, b before a, even though the archive
  // holds them the other way round.
  std::string no_spine = zip_of({{"META-INF/container.xml", kContainer},
                                 {"OEBPS/content.opf", opf("<item id='b' href='b.xhtml' media-type='text/html'/>"
                                                           "<item id='a' href='a.xhtml' media-type='text/html'/>", "")},
                                 {"OEBPS/a.xhtml", "A"}, {"OEBPS/b.xhtml", "B"}});
  EXPECT_EQ(ebook::text(no_spine, strip_tags).value(), "B\n\nA\n\n");
}

TEST(Epub, WithoutContainerAndRefusals) {
  // Without a container, entries are picked by their HTML extension, in any letter case, and the
  // picture is left out.
  std::string loose = zip_of({{"a.XHTML", "<p>a</p>"}, {"img.png", "x"}, {"b.htm", "<p>b</p>"}});
  EXPECT_EQ(ebook::text(loose, strip_tags).value(), "a\n\nb\n\n");
  // An encryption file alone doesn't mean the book is locked, since books may scramble just their
  // fonts. It counts as DRM when it names a page, as in the next case.
  std::string fonts = zip_of({{"META-INF/encryption.xml", "<CipherReference URI='fonts/a.otf'/>"}, {"a.html", "ok"}});
  EXPECT_EQ(ebook::text(fonts, strip_tags).value(), "ok\n\n");
  std::string drm = zip_of({{"META-INF/encryption.xml", "<CipherReference URI='OEBPS/ch1.xhtml'/>"}, {"a.html", "ok"}});
  EXPECT_EQ(ebook::text(drm, strip_tags).error(), "it's locked with DRM, so its text can't be read");
  // A container that names no package file marks a damaged ebook; an archive with neither a
  // container nor an HTML page isn't taken for an ebook at all.
  EXPECT_EQ(ebook::text(zip_of({{"META-INF/container.xml", "<container/>"}}), strip_tags).error(),
            "the ebook is damaged (no package file)");
  EXPECT_EQ(ebook::text(zip_of({{"x.txt", "x"}}), strip_tags).error(), "not an ebook");
}

TEST(Epub, PercentDecoding) {
  // %2x and %4 aren't followed by two hex digits, so they stay as written. In the next check %ff
  // decodes to a byte that isn't UTF-8 and ends up as U+FFFD.
  EXPECT_EQ(percent_decoded("chapter%201%2x%4"), "chapter 1%2x%4");
  EXPECT_EQ(percent_decoded("%C3%A9%ff"), "\u00e9\uFFFD");
}

}  // namespace
}  // namespace pemrik_core::extract::ebook
