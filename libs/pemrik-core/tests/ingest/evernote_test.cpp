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
  // Long text in lines, fed in pieces that cut its groups anywhere, as the reader hands it over.
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 % 256);
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    const std::size_t left = bytes.size() - i;
    encoded += kDigits[(group >> 18) & 63];
    encoded += kDigits[(group >> 12) & 63];
    encoded += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    encoded += left > 2 ? kDigits[group & 63] : '=';
    if (i % 57 == 54) encoded += "\r\n";
  }
  for (const std::size_t piece : {1, 5, 7, 64, 4096}) {
    Base64 d;
    std::string decoded;
    for (std::size_t at = 0; at < encoded.size(); at += piece) d.feed(std::string_view(encoded).substr(at, piece), decoded);
    EXPECT_FALSE(d.damaged()) << piece;
    EXPECT_EQ(decoded, bytes) << piece;
  }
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
