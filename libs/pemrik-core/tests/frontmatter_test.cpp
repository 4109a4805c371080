/*
 * Covers both directions of the front matter code: parse splits a text into typed fields and the
 * untouched body after the closing dashes, and render writes fields back as such a block. The last
 * test joins the two, so the quoting done by render has to match the way parse tells JSON values
 * from plain text.
 */
#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace pemrik_core::frontmatter {
namespace {

using nlohmann::json;

TEST(FrontMatter, ReadsFieldsAndBody) {
  // A line is split at its first colon followed by a space, so the url keeps its later ": b",
  // while "nocolon:space" and "just a line" give no field. A value that reads as JSON gets that
  // type; anything else stays text with its trailing spaces. For a repeated key the last line
  // wins, so count is 4.
  const auto doc = parse(
      "---\n"
      "title: \"Plan 2024\"\n"
      "plain: Plan 2024\n"
      "count: 3\n"
      "flag: false\n"
      "tags: [\"a\",\"b\"]\n"
      "meta: {\"k\":1}\n"
      "empty: \n"
      "spaced:  [1, 2]  \n"
      "loose: text with trailing  \n"
      "nocolon:space\n"
      "just a line\n"
      " lead: kept\n"
      "url: https://x.org/a: b\n"
      "count: 4\n"
      "---\n"
      "# Body\n\nText.\n");
  ASSERT_TRUE(doc);
  const std::map<std::string, json> expected = {
      {"title", "Plan 2024"},
      {"plain", "Plan 2024"},
      {"count", 4},
      {"flag", false},
      {"tags", json::array({"a", "b"})},
      {"meta", {{"k", 1}}},
      {"empty", ""},
      {"spaced", json::array({1, 2})},
      {"loose", "text with trailing  "},
      {" lead", "kept"},
      {"url", "https://x.org/a: b"},
  };
  EXPECT_EQ(doc->fields, expected);
  EXPECT_EQ(doc->body, "# Body\n\nText.\n");
}

TEST(FrontMatter, CarriageReturnsReadLikeLineFeeds) {
  const auto crlf = parse("---\r\ntitle: \"A\"\r\nn: 2\r\n---\r\nbody\r\nmore\r\n");
  const auto lf = parse("---\ntitle: \"A\"\nn: 2\n---\nbody\r\nmore\r\n");
  ASSERT_TRUE(crlf);
  ASSERT_TRUE(lf);
  EXPECT_EQ(crlf->fields, lf->fields);
  EXPECT_EQ(crlf->fields.at("title"), "A");
  // Only the block is read without its carriage returns; the body keeps its own.
  EXPECT_EQ(crlf->body, "body\r\nmore\r\n");
  // Several carriage returns before the feed, and a closing line that ends the text.
  const auto closing = parse("---\r\nk: v\r\r\n---");
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->fields.at("k"), "v");
  EXPECT_EQ(closing->body, "");
}

TEST(FrontMatter, WhatIsNotABlock) {
  // The first line must be exactly three dashes at the very start of the text: a trailing space, a
  // title before it or a byte order mark each mean there is no block.
  const std::vector<std::string> texts = {
      "",
      "---",
      "---\n",
      "--- \nk: v\n---\n",
      "# Title\n---\nk: v\n---\n",
      "---\nk: v\n",                 // never closed
      "---\nk: v\n--- \nmore: 1\n",  // dashes followed by spaces do not close
      "---\nk: v\n----\n",
      "\xef\xbb\xbf---\nk: v\n---\n",
  };
  for (const auto& text : texts) EXPECT_FALSE(parse(text)) << text;
}

TEST(FrontMatter, EmptyBlock) {
  const auto doc = parse("---\n---\n");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->fields.empty());
  EXPECT_EQ(doc->body, "");
}

TEST(FrontMatter, WritesTheFieldsInOrderLeavingOutEmptyOnes) {
  // Null, the empty string and the empty list are left out, but 0, false and the empty object are
  // written. A byte that is not valid UTF-8 becomes the replacement character instead of failing
  // the whole block.
  const Pairs fields = {
      {"title", "Caf\u00e9 \"quoted\"\nline"},
      {"none", nullptr},
      {"blank", ""},
      {"list", json::array()},
      {"zero", 0},
      {"no", false},
      {"object", json::object()},
      {"date", "2024-03-01"},
      {"tags", json::array({"a", 1})},
      {"bad", std::string("x\xff")},
  };
  EXPECT_EQ(render(fields),
            "---\n"
            "title: \"Caf\u00e9 \\\"quoted\\\"\\nline\"\n"
            "zero: 0\n"
            "no: false\n"
            "object: {}\n"
            "date: \"2024-03-01\"\n"
            "tags: [\"a\",1]\n"
            "bad: \"x\uFFFD\"\n"
            "---\n");
  EXPECT_EQ(render({}), "---\n---\n");
}

TEST(FrontMatter, WhatIsWrittenReadsBack) {
  // The text "[1, 2]" has to come back as a string, not a list, which works only because render
  // puts strings in quotes.
  const Pairs fields = {
      {"title", "Plan: 2024"}, {"when", "2024-03-01T10:00:00Z"}, {"n", 1.5},
      {"people", json::array({"Ann", "Bo"})}, {"nested", {{"a", json::array({1, 2})}}},
      {"looks like json", "[1, 2]"}, {"unicode", "\u65e5\u8a18 \u00e9"},
  };
  const auto doc = parse(render(fields) + "body");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, "body");
  // The loop below looks up only the keys that were written, so an extra field would show up only
  // in this size check.
  ASSERT_EQ(doc->fields.size(), fields.size());
  for (const auto& [key, value] : fields) EXPECT_EQ(doc->fields.at(key), value) << key;
}

}  // namespace
}  // namespace pemrik_core::frontmatter
