/*
 * Checks the text that slides() makes from a presentation: one labelled block for each slide with
 * text, followed by its speaker notes. Notes are reached through the relationships of the slide,
 * so the handmade archive has to carry the matching .rels members.
 */
#include "pemrik_core/extract/presentation.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract::office {
namespace {

using office_testing::fixture;
using office_testing::zip_of;

// The text goes into the XML as it is, so callers must pass none with markup characters.
std::string slide(std::string_view text) {
  return "<p:sld><p:sp><a:p><a:r><a:t>" + std::string(text) + "</a:t></a:r></a:p></p:sp></p:sld>";
}

TEST(Presentation, LibreOfficeDeckWithNotes) {
  auto text = slides(fixture("deck.pptx"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "[Slide 1]\nWelcome slide\n\n[Slide 2]\nSecond slide body\n[Notes]\nSpeaker notes here\n\n"
                   "[Slide 3]\nThird slide\n");
}

TEST(Presentation, OrderByPartNumberAndNotesWithoutFields) {
  std::string notes_rel = "<Relationship Id='n' Type='x/notesSlide' Target='../notesSlides/notesSlide1.xml'/>";
  std::string field_rel = "<Relationship Id='n' Type='x/notesSlide' Target='../notesSlides/notesSlide2.xml'/>";
  // The members are out of order on purpose. Sorted by number they are 1, 3, 4 and 10, and the
  // label is the position in that order, so slide10.xml becomes "Slide 4".
  std::string bytes = zip_of({
      {"ppt/slides/slide10.xml", slide("ten")},
      {"ppt/slides/slide3.xml", "<p:sld/>"},
      {"ppt/slides/_rels/slide3.xml.rels", notes_rel},
      {"ppt/notesSlides/notesSlide1.xml", "<a:p><a:fld type='slidenum'><a:t>3</a:t></a:fld><a:r><a:t>only notes</a:t></a:r></a:p>"},
      {"ppt/slides/slide1.xml", slide("one")},
      {"ppt/slides/_rels/slide1.xml.rels", field_rel},
      {"ppt/notesSlides/notesSlide2.xml", "<a:p><a:fld type='slidenum'><a:t>1</a:t></a:fld></a:p>"},
      {"ppt/slides/slide4.xml", "<p:sld/>"},
  });
  auto text = slides(bytes);
  ASSERT_TRUE(text);
  // slide3.xml has no text of its own but is kept for its notes. slide4.xml has neither and is
  // left out, yet still uses up number 3. The notes of the first slide hold only a number field,
  // so no notes heading appears.
  EXPECT_EQ(*text, "[Slide 1]\none\n\n[Slide 2]\n[Notes]\nonly notes\n\n[Slide 4]\nten\n");
}

}  // namespace
}  // namespace pemrik_core::extract::office
