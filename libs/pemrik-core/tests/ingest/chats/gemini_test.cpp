/*
 * Checks how Gemini activity becomes prompts with answers, from the HTML of an answer up to the
 * folder a file lies in. Answers go through limit_nesting and html_to_markdown, titles through
 * prompt_of, and whole pages, built here from cell, through prompts_from_html. The month tests
 * write a state file and read it back, including input that must be refused.
 */
#include "pemrik_core/ingest/chats/gemini.hpp"

#include "ingest/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats::gemini {
namespace {

using namespace std::chrono;
using gemini_answer::html_to_markdown;
using gemini_answer::limit_nesting;

TEST(GeminiAnswers, CodeBlocksKeepTheirLanguageAndText) {
  EXPECT_EQ(html_to_markdown(" \n\t "), "");
  // The language comes from the "language-" class, entities are decoded and inner tags dropped. In
  // the second block both leading newlines and the two spaces after x survive, while the newlines
  // at the end are cut.
  EXPECT_EQ(html_to_markdown("<p>Use</p><pre><code class=\"hl language-json\">{&quot;a&quot;: &lt;1&gt;}</code></pre>"
                             "<p>or</p><PRE>\n\n<b>x</b>  \n\n</PRE>"),
            "Use\n\n```json\n{\"a\": <1>}\n```\n\nor\n\n```\n\n\nx  \n```");
  EXPECT_EQ(html_to_markdown("<ul><li>one</li><li>two</li></ul>"), "* one\n* two");
}

TEST(GeminiAnswers, NestingBeyond200LosesTagsButNoText) {
  const std::string shallow = std::string(100, '<') + "x";
  EXPECT_EQ(limit_nesting(shallow), shallow);
  std::string deep;
  // Opens 201 tags, numbered 0 to 200, and closes none. The tag before "200" is the first one past
  // the limit, so it goes while its text stays.
  for (int i = 0; i < 201; ++i) deep += "<b>" + std::to_string(i);
  const auto limited = limit_nesting(deep);
  EXPECT_EQ(limited.find("<b>200"), std::string::npos);
  EXPECT_NE(limited.find("<b>199"), std::string::npos);
  EXPECT_NE(limited.find("200"), std::string::npos);
  std::string voids;
  // Void tags, comments and closing tags without an opening one add no depth, so the <p> after 201
  // rounds of them is still kept.
  for (int i = 0; i < 201; ++i) voids += "<br/><img><!-- c --></i>";
  voids += "<p>kept";
  EXPECT_EQ(limit_nesting(voids), voids);
  // Bare "<" characters and a tag that never ends count as text, however many there are.
  EXPECT_EQ(limit_nesting(std::string(201, '<') + "<p"), std::string(201, '<') + "<p");
  EXPECT_NE(html_to_markdown(deep).find("200"), std::string::npos);
}

TEST(GeminiPrompts, ActionWordsAndIds) {
  // The action word must end at a colon, a space, a no-break space or the end of the title, which
  // is why "Promptedly" gives nothing. With the flag set, a title without an action word is itself
  // the prompt.
  const std::tuple<const char*, bool, std::optional<std::string>> titles[] = {
      {"Prompted: how tall is it", false, "how tall is it"},
      {"Prompted how tall is it", false, "how tall is it"},
      {"Prompted\u00a0how tall", false, "how tall"},
      {"Prompted", false, ""},
      {"Eingegebener Prompt Wetter", false, "Wetter"},
      {"Used an app", false, std::nullopt},
      {"Used an app", true, "Used an app"},
      {"Promptedly", false, std::nullopt},
  };
  for (const auto& [title, plain, want] : titles) EXPECT_EQ(prompt_of(title, plain), want) << title;
  const auto at = sys_seconds(sys_days(year(2025) / 1 / 5) + hours(9));
  // Whitespace is squeezed before the id is made, so the same prompt with other spacing keeps its
  // id.
  EXPECT_EQ(id_of(at, " how  tall\nis it "), id_of(at, "how tall is it"));
  // The id starts with the time in seconds: 1736067600 is 09:00 UTC on 5 January 2025.
  EXPECT_TRUE(id_of(at, "x").starts_with("1736067600|"));
}

std::string cell(const char* prompt, const char* date) {
  return std::string("<div class=\"outer-cell x\"><div class=\"header-cell y\"><p class=\"t\">Gemini Apps<br></p></div>"
                     "<div class=\"content-cell z mdl-typography--body-1\">Prompted&nbsp;") +
         prompt + "<br>" + date + "<br><p>answer</p></div><div class=\"content-cell w\"></div></div>";
}

TEST(GeminiPrompts, HtmlCellsAndIrishTime) {
  // One date in plain GMT makes IST in the same file Irish summer time.
  const auto read = prompts_from_html(
      "<html>" + cell("a", "5 Jul 2025, 09:30:12 IST") + cell("b", "5 Jan 2025, 09:30:12 GMT") +
          "<div class=\"outer-cell\"><div class=\"header-cell\"><p>Gemini Apps</p></div>no body</div>"
          "<div class=\"outer-cell\"><div class=\"header-cell\"><p>Maps</p></div>other product</div></html>",
      "Takeout/My Activity/Gemini Apps");
  ASSERT_EQ(read.prompts.size(), 2u);
  EXPECT_EQ(read.unreadable, 1u);
  EXPECT_EQ(read.prompts[0].text, "a");
  EXPECT_EQ(read.prompts[0].answer, "answer");
  // Irish summer time is one hour ahead of UTC, so 09:30:12 becomes 08:30:12.
  EXPECT_EQ(read.prompts[0].time, sys_seconds(sys_days(year(2025) / 7 / 5) + hours(8) + minutes(30) + seconds(12)));
  EXPECT_EQ(read.prompts[1].time, sys_seconds(sys_days(year(2025) / 1 / 5) + hours(9) + minutes(30) + seconds(12)));
}

TEST(GeminiMonths, StateFilesReadBackOrSayWhyNot) {
  Month month{{"1|a", Saved{1, "x"}}, {"0|b", Saved{-5, "y \"q\""}}};
  // Keys are written in sorted order, so the text does not depend on the order in which entries
  // were added.
  EXPECT_EQ(month_text(month), R"({"0|b":{"at":-5,"text":"y \"q\""},"1|a":{"at":1,"text":"x"}})");
  EXPECT_EQ(parse_month(month_text(month)).value(), month);
  // An entry may also be a pair of time and text; it reads back as the same Saved value as the
  // object form.
  EXPECT_EQ(parse_month(R"({"k": [7, "t"]})").value().at("k"), (Saved{7, "t"}));
  EXPECT_FALSE(parse_month("[]"));
  // A time given as a string makes the whole month unreadable, not just its entry.
  EXPECT_FALSE(parse_month(R"({"k": {"at": "7", "text": "t"}})"));
  EXPECT_FALSE(parse_month("{"));
}

TEST(GeminiFolders, WhichFilesAreGeminis) {
  EXPECT_TRUE(in_gemini_folder("takeout/my activity/gemini apps/myactivity.json"));
  EXPECT_TRUE(in_gemini_folder("bard/x.json"));
  // The folder decides, not the file's own name.
  EXPECT_FALSE(in_gemini_folder("gemini.json"));
  EXPECT_TRUE(is_activity_folder("Takeout/My Activity/Gemini Apps/MyActivity.json"));
  EXPECT_FALSE(is_activity_folder("Takeout/Gemini/MyActivity.json"));
  EXPECT_FALSE(is_activity_folder("MyActivity.json"));
}

}  // namespace
}  // namespace pemrik_core::ingest::chats::gemini
