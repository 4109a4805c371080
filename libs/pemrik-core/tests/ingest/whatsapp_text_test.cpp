/*
 * Checks how the text of an exported WhatsApp chat is split into messages. `parse_chat` finds the
 * header lines, settles one date order for the whole file, joins further lines to the message
 * above and separates the author from the body. Most tests hand a short chat to `expect_messages`,
 * which compares author, text and time. The author rules are checked directly on `split_author`,
 * and the spelling kept in `raw_author` has a test of its own.
 */
#include "pemrik_core/ingest/whatsapp_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_core::ingest::whatsapp {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Seconds default to 0, which is also what a header without seconds must give.
WallClock at(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss = 0) {
  return WallClock{{year(y), month(m), day(d)}, hh, mm, ss};
}

struct Expected {
  std::optional<std::string> author;
  std::string text;
  WallClock time;
};

// The counts are compared with ASSERT because the loop indexes both lists. That only leaves this
// helper, so the next chats of a test are still checked, and the trace adds the chat to each
// failure.
void expect_messages(const std::string& chat, const std::vector<Expected>& expected) {
  SCOPED_TRACE(chat);
  const auto got = parse_chat(chat);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].author, expected[i].author) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
    EXPECT_EQ(got[i].time, expected[i].time) << i;
  }
}

// Brackets, a dash, dots, a year in front and 12-hour times must all lead to the same kind of
// result. One line is enough evidence here: 1/5/23 is 5 January beside "PM" but 1 May beside
// "14:03".
TEST(ChatText, HeadersOfEveryFormReadTheirDatesAndTimes) {
  expect_messages("[05/01/2023, 14:03:07] Ana: hi", {{"Ana", "hi", at(2023, 1, 5, 14, 3, 7)}});
  expect_messages("05/01/2023, 14:03 - Ana: hi", {{"Ana", "hi", at(2023, 1, 5, 14, 3)}});
  // Alone, a 12-hour marker says month first, and without one day first.
  expect_messages("1/5/23, 2:03 PM - Ana: hi", {{"Ana", "hi", at(2023, 1, 5, 14, 3)}});
  expect_messages("1/5/23, 14:03 - Ana: hi", {{"Ana", "hi", at(2023, 5, 1, 14, 3)}});
  expect_messages("2023-01-05 14:03:07 - Ana: hi", {{"Ana", "hi", at(2023, 1, 5, 14, 3, 7)}});
  // iPhone: narrow no-break space before PM, a left-to-right mark before the line, CRLF.
  expect_messages("\u200e[1/5/23, 2:03:04\u202fPM] Ana: hi\r\n", {{"Ana", "hi", at(2023, 1, 5, 14, 3, 4)}});
  expect_messages("12.03.21, 21:05 - Ana: hallo", {{"Ana", "hallo", at(2021, 3, 12, 21, 5)}});
}

// The order has to hold for the whole file, since a line such as 01/02/21 can't settle it alone. A
// number above 12 outweighs the 12-hour marker, as the first chat shows. In the third, reading the
// month first would go from 1 December back to 2 January 2021, while day first moves on from 12
// January to 1 February.
TEST(ChatText, TheDateOrderIsDecidedOncePerFile) {
  // A first number of 13 anywhere makes every line day first; 12 AM is midnight, 12:30 PM noon.
  expect_messages("01/02/21, 12:00 AM - Ana: a\n13/02/21, 12:30 PM - Ana: b",
                  {{"Ana", "a", at(2021, 2, 1, 0, 0)}, {"Ana", "b", at(2021, 2, 13, 12, 30)}});
  // A second number above 12 makes it month first.
  expect_messages("01/02/21, 10:00 - Ana: a\n01/13/21, 10:00 - Ana: b",
                  {{"Ana", "a", at(2021, 1, 2, 10, 0)}, {"Ana", "b", at(2021, 1, 13, 10, 0)}});
  // All ambiguous: the reading that steps back in time less often wins.
  expect_messages("12/01/21, 10:00 - Ana: a\n01/02/21, 10:00 - Ana: b",
                  {{"Ana", "a", at(2021, 1, 12, 10, 0)}, {"Ana", "b", at(2021, 2, 1, 10, 0)}});
  // A tie: the number that changes less is the month.
  expect_messages("3/1/21, 10:00 - A: a\n3/2/21, 10:00 - A: b\n3/3/21, 10:00 - A: c",
                  {{"A", "a", at(2021, 3, 1, 10, 0)}, {"A", "b", at(2021, 3, 2, 10, 0)}, {"A", "c", at(2021, 3, 3, 10, 0)}});
  // Both readings run forward here too, but the second number stays at 3, so it is the month and
  // the days are 1, 2 and 3 March.
  expect_messages("1/3/21, 10:00 - A: a\n2/3/21, 10:00 - A: b\n3/3/21, 10:00 - A: c",
                  {{"A", "a", at(2021, 3, 1, 10, 0)}, {"A", "b", at(2021, 3, 2, 10, 0)}, {"A", "c", at(2021, 3, 3, 10, 0)}});
}

// Lines before the first header belong to no message and are dropped. 31/02 has the form of a
// header, so it ends the message before it, but the day doesn't exist. Its text and the line "with
// it" must both vanish and not be added to "one".
TEST(ChatText, ContinuationsJoinTheirMessageAndImpossibleDatesDropIt) {
  expect_messages("before the chat\n13/02/21, 10:00 - Ana: one\ntwo\n\nthree\n31/02/21, 10:00 - Ana: gone\nwith it\n"
                  "14/02/21, 10:00 - Ana: kept",
                  {{"Ana", "one\ntwo\n\nthree", at(2021, 2, 13, 10, 0)}, {"Ana", "kept", at(2021, 2, 14, 10, 0)}});
  // Arabic-Indic digits are no header: the line continues the message before.
  expect_messages("13/02/21, 10:00 - Ana: one\n\u0661\u0663/\u0660\u0662/\u0662\u0661, 10:00 - Ana: two",
                  {{"Ana", "one\n\u0661\u0663/\u0660\u0662/\u0662\u0661, 10:00 - Ana: two", at(2021, 2, 13, 10, 0)}});
  // An hour out of range drops the message as well, leaving an empty list and no error.
  expect_messages("13/02/21, 25:00 - Ana: no such hour", {});
}

// Without an author the whole text is the body, so nothing is lost when a line is a notice. The
// colon must be on the first line, the name may have up to 60 characters, and a quotation mark
// before the colon rules an author out. That keeps the subject "a: b" from making an author of the
// words before it.
TEST(ChatText, AuthorsAreNamesBeforeTheFirstColon) {
  struct Case {
    std::string text;
    std::optional<std::string> author;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"Ana: see you at 5", "Ana", "see you at 5"},
      {"\u200eAna Lima\u200e: hi: there", "Ana Lima", "hi: there"},
      {"Ana:\nsecond line", "Ana", "\nsecond line"},
      {"Messages and calls are end-to-end encrypted.", std::nullopt, "Messages and calls are end-to-end encrypted."},
      {"Ana changed the subject to \"a: b\"", std::nullopt, "Ana changed the subject to \"a: b\""},
      {"\u201cAna\u201d: quoted", std::nullopt, "\u201cAna\u201d: quoted"},
      {std::string(61, 'x') + ": long", std::nullopt, std::string(61, 'x') + ": long"},
      {std::string(60, 'x') + ": fits", std::string(60, 'x'), "fits"},
      {"first line\nAna: later", std::nullopt, "first line\nAna: later"},
  };
  for (const auto& c : cases) {
    const auto got = split_author(c.text);
    EXPECT_EQ(got.author, c.author) << c.text;
    EXPECT_EQ(got.body, c.body) << c.text;
  }
}

// Both spellings must give one author, or a single person would appear as two. The composed form
// is used for `author`, and the spelling from the file is kept in `raw_author`.
TEST(ChatText, AnAuthorInAnotherUnicodeFormKeepsItsSpelling) {
  const auto got = parse_chat("13/02/21, 10:00 - Jose\u0301: hola\n13/02/21, 10:01 - Jos\u00e9: hola");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].author, "Jos\u00e9");
  EXPECT_EQ(got[0].raw_author, "Jose\u0301");
  EXPECT_EQ(got[1].author, "Jos\u00e9");
  // Left empty when the file's spelling already is the composed one, so a value here means that
  // the two differ.
  EXPECT_EQ(got[1].raw_author, std::nullopt);
}

}  // namespace
}  // namespace pemrik_core::ingest::whatsapp
