#include "pemrik_core/ingest/goodreads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pemrik_core::ingest::goodreads {
namespace {

struct Case {
  std::string html, text;
};

TEST(ReviewText, PlainTextIsDecodedAndTrimmedAndMarkupBecomesLines) {
  const Case cases[] = {
      {"", ""},
      {" \n\t ", ""},
      // Plain text: references decoded, ends trimmed, nothing else touched.
      {"  Tom &amp; Jerry  ", "Tom & Jerry"},
      {"one\n\n\n\ntwo", "one\n\n\n\ntwo"},
      {"one\r\ntwo", "one\r\ntwo"},
      // One tag anywhere takes the markup path, which tidies blank lines.
      {"one\n\n\n\ntwo<br>", "one\n\ntwo"},
      {"a<br/>b", "a\nb"},
      {"a<BR >b", "a\nb"},
      {"a<br class=\"x\">b", "ab"},
      {"<p>first</p><p>second</p>", "first\n\nsecond"},
      {"a<br><br><br><br>b", "a\n\nb"},
      {"a<pre>b</pre><link>c", "abc"},
      {"a<h6>b</h6>c<h7>d</h7>", "a\nb\ncd"},
      {"<tr><td>a</td><td>b</td></tr>", "ab"},
      {"one <b>two</b> three", "one two three"},
      {"x<SCRIPT type=\"a\">var a = 1;\nb();</script>y<style>p {}</STYLE>z", "xyz"},
      {"a<script>kept text", "akept text"},
      {"&lt;b&gt;shown&lt;/b&gt; <b>gone</b>", "<b>shown</b> gone"},
      {"<p>  indented   words  </p>", "indented   words"},
      {"<div>a</div>\n  b", "a\n\n  b"},
      {"a<br>\r\nb", "a\n\nb"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(html_to_text(html), text) << html;
}

TEST(ReviewText, HostileMarkupIsReadInOnePass) {
  // Opening tags that never close would make a backtracking engine go back over the rest
  // of the text for each of them.
  std::string html;
  for (int i = 0; i < 100'000; ++i) html += "<script x";
  html += ">tail";
  EXPECT_EQ(html_to_text(html), "tail");
  std::string unclosed;
  for (int i = 0; i < 100'000; ++i) unclosed += "<script>a";
  EXPECT_EQ(html_to_text(unclosed), std::string(100'000, 'a'));
}

}  // namespace
}  // namespace pemrik_core::ingest::goodreads
