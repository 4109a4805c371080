/*
 * Compares the strings and rows that the Markdown and CSV helpers return with exact expected
 * values, so one changed space or escape fails a test. A note is rendered from front matter, title
 * and body; attachment marks are wrapped around names and later swapped through a callback; CSV
 * text becomes rows, then records keyed by the header. The tests share no state, so their order
 * does not matter.
 */
#include "pemrik_core/filing/doc.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::filing::doc {
namespace {

TEST(Doc, RendersFrontMatterTitleAndBody) {
  Doc doc;
  // Null, an empty string and an empty array leave no line, while false stays because it is a
  // value. Fields come out in the order given here, not sorted: flag before count.
  doc.front = {{"gone", nullptr},        {"empty", ""},      {"none", nlohmann::json::array()},
               {"flag", false},          {"count", 3},       {"said", "a \"quoted\" \\ word"},
               {"tags", {"x", "y"}}};
  doc.title = "  Trip\nto  Rome";
  doc.body = "Text  \n\n";
  EXPECT_EQ(doc.render(),
            "---\nflag: false\ncount: 3\nsaid: \"a \\\"quoted\\\" \\\\ word\"\ntags: [\"x\",\"y\"]\n---\n"
            "\n# Trip to Rome\n\nText\n");
}

TEST(Doc, RendersEmptyAndIndentedBodies) {
  EXPECT_EQ((Doc{{}, "", "   \n "}).render(), "---\n---\n\n# \n");
  EXPECT_EQ((Doc{{}, "T", "  indented\nnext"}).render(), "---\n---\n\n# T\n\n  indented\nnext\n");
}

TEST(Doc, UniqueStemsStayApartWithoutCaseOrComposition) {
  const auto stems = unique_stems({"Notes", "notes", "Notes"});
  ASSERT_EQ(stems.size(), 2u);
  EXPECT_EQ(stems.at("Notes"), "Notes");
  EXPECT_EQ(stems.at("notes"), "notes (2)");
  // The plain stem goes to the name that sorts first by bytes, not to the one listed first: e
  // (0x65) comes before the first byte of é (0xC3), so the second name here keeps its stem.
  const auto composed = unique_stems({"caf\u00E9", "cafe\u0301", "a/b", "a:b"});
  EXPECT_EQ(composed.at("cafe\u0301"), "cafe\u0301");
  EXPECT_EQ(composed.at("caf\u00E9"), "caf\u00E9 (2)");
  EXPECT_EQ(composed.at("a/b"), "a b");
  EXPECT_EQ(composed.at("a:b"), "a b (2)");
}

TEST(Doc, MarksStandForAttachments) {
  EXPECT_EQ(mark("  photo.png "), "\x01photo.png\x02");
  EXPECT_FALSE(mark("   "));
  EXPECT_FALSE(mark("a\x02" "b"));

  int calls = 0;
  const auto upper = [&](std::string_view name) -> Result<std::string> {
    ++calls;
    return "[" + std::string(name) + "]";
  };
  EXPECT_EQ(replace_marks("a \x01x.png\x02 b \x01 y \x02", upper), "a [x.png] b [ y ]");
  EXPECT_EQ(replace_marks("stray \x02 end", upper), "stray \x02 end");
  calls = 0;
  EXPECT_EQ(replace_marks("open \x01never closed", upper), "open never closed");
  EXPECT_EQ(calls, 0);
  const auto refuse = [](std::string_view) -> Result<std::string> { return fail(error::Import{"no room"}); };
  const auto result = replace_marks("\x01x\x02", refuse);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no room");
}

TEST(Doc, CsvRowsReadQuotedCellsAndLineEnds) {
  const std::string text = "a,b\r\n\n\"x, y\",\"say \"\"hi\"\"\"\nlast";
  const std::vector<std::vector<std::string>> rows = {{"a", "b"}, {"x, y", "say \"hi\""}, {"last"}};
  EXPECT_EQ(csv_rows(text), rows);
  EXPECT_EQ(csv_rows("\xEF\xBB\xBF" + text), rows);
  const std::vector<std::vector<std::string>> odd = {{"  "}, {"one\ntwo", "", ""}, {"a\"b\"", "c"}, {"x"}};
  EXPECT_EQ(csv_rows("  \r\"one\ntwo\",,\na\"b\",c\rx"), odd);
  EXPECT_EQ(csv_rows("\"never closed, at all"), (std::vector<std::vector<std::string>>{{"never closed, at all"}}));
  EXPECT_TRUE(csv_rows("").empty());
}

TEST(Doc, CsvRecordsStartAtTheHeaderRow) {
  // The first two rows are passed over because their first cell is not the wanted key once trimmed
  // and lowercased. Date comes twice and the later cell wins, its space kept; row B is too short
  // to have a date.
  const auto records = csv_records("notes,\nmore notes\n  title ,Date,Date\nA,2024, 2025\nB\n", "Title");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::map<std::string, std::string>{{"title", "A"}, {"date", " 2025"}}));
  EXPECT_EQ(records[1], (std::map<std::string, std::string>{{"title", "B"}}));
  EXPECT_TRUE(csv_records("a,b\n1,2\n", "Title").empty());
  // The row does hold an x, but in its second column; the header is recognised by its first cell.
  EXPECT_EQ(csv_records("\u00C9T\u00C9,x\n1,2\n", "x").size(), 0u);
  EXPECT_EQ(csv_records("Key,\u00C9T\u00C9\n1,2\n", "key")[0].at("\u00E9t\u00E9"), "2");
}

TEST(Doc, LinksThatWouldRunOrOpenLocalFilesKeepOnlyTheirLabel) {
  // Browsers drop tabs and line breaks while parsing an address, so a scheme has to be recognised
  // through them, as well as through case and entities.
  const char* unsafe[] = {"javascript:alert(1)", "JavaScript:alert(1)", " java\tscript:alert(1)",
                          "java\nscript:x",      "\x01javascript:x",    "vbscript:msgbox", "VBSCRIPT:x",
                          "data:text/html,<b>",  "DATA:image/png;base64,AA", "file:///etc/passwd",
                          "FiLe:x",              "jav&#x61;script:x",   "java script:x", "\u00a0data:x"};
  for (const char* address : unsafe) EXPECT_EQ(link("click [me]", address), "click \\[me\\]") << address;
  const char* safe[] = {"https://example.com/javascript:x", "notes/data:x.md", "mailto:a@b.c", "javascripts.html"};
  for (const char* address : safe) EXPECT_TRUE(link("a", address).starts_with("[a](")) << address;
}

TEST(Doc, LinksNumberedNamesAndOneLine) {
  EXPECT_EQ(link("a [b] \\ c", "  notes/a b(1).md "), "[a \\[b\\] \\\\ c](notes/a%20b%281%29.md)");
  EXPECT_EQ(link("just [this]", "   "), "just \\[this\\]");
  EXPECT_EQ(numbered("Song", 1), "Song");
  EXPECT_EQ(numbered("Song", 0), "Song");
  // Both long names fit a cut at 100 bytes before the number is added: here that leaves 98 letters
  // and two spaces, which are trimmed; below, it would split the two-byte é, so the letter goes
  // whole.
  EXPECT_EQ(numbered(std::string(98, 'a') + "  bc" + std::string(16, 'z'), 3), std::string(98, 'a') + " (3)");
  EXPECT_EQ(numbered(std::string(99, 'a') + "\u00E9" + "rest", 12), std::string(99, 'a') + " (12)");
  EXPECT_EQ(one_line("\t a\n\nb  "), "a b");
  EXPECT_EQ(one_line("x\u00A0y\u2003z"), "x y z");
  EXPECT_EQ(one_line(" \n "), "");
}

}  // namespace
}  // namespace pemrik_core::filing::doc
