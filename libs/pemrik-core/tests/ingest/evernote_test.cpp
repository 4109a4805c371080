#include "pemrik_core/ingest/evernote.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::evernote;

const Patterns& patterns() {
  static const auto made = Patterns::make();
  return *made;
}

TEST(EvernoteText, TimesAndBase64InEitherForm) {
  EXPECT_EQ(parse_time(" 20240105T093000Z "), 1704447000);
  EXPECT_EQ(parse_time("2024-01-05T10:30:00+01:00"), 1704447000);
  EXPECT_EQ(parse_time("05/01/2024"), std::nullopt);
  EXPECT_EQ(parse_time("20241305T093000Z"), std::nullopt);

  std::string standard, url_safe;
  Base64 a, b;
  a.feed("+/8=", standard);
  b.feed("-_\n8", url_safe);
  b.feed("=", url_safe);
  EXPECT_EQ(standard, std::string("\xfb\xff", 2));
  EXPECT_EQ(url_safe, standard);
  EXPECT_FALSE(a.damaged() || b.damaged());
  Base64 c;
  std::string out;
  c.feed("QQ==QQ", out);  // a symbol after the padding
  EXPECT_TRUE(c.damaged());
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(encode("a b#%()[]\u00e9"), "a%20b%23%25%28%29%5B%5D\u00e9");
}

TEST(EvernoteText, TaskLinesInTheLocalZone) {
  ScopedZone zone("XYZ-1");
  Task task{"Call", "", "", 1704447000, false, true, false};
  EXPECT_EQ(task_line(task), "\u2610 Call \u00b7 due 2024-01-05 10:30");
  task.due_has_time = false;
  task.completed = task.flagged = true;
  EXPECT_EQ(task_line(task), "\u2611 Call \u00b7 due 2024-01-05 \u00b7 flagged");
}

TEST(EvernoteText, AnEmptyNoteHasAnEmptyBody) {
  bool complete = true;
  EXPECT_EQ(note_text(patterns(), "<en-note></en-note>", {}, "f", {}, complete), "");
  EXPECT_TRUE(complete);
}

TEST(EvernoteText, OnlySixteenParentsAndElementsAreRead) {
  EXPECT_TRUE(wanted({"en-export", "note", "title"}));
  EXPECT_TRUE(wanted({"task", "taskGroupNoteLevelID"}));
  EXPECT_FALSE(wanted({"title"}));
  EXPECT_FALSE(wanted({"resource", "data"}));
  EXPECT_FALSE(wanted({"note", "task", "reminder"}));
}

}  // namespace
}  // namespace pemrik_core::testing
