/*
 * Checks the two ways from HTML to text and the rule that picks between them. html_to_text lays
 * out blocks, lists and tables and wraps at a width, but when nesting_depth goes above 200 it
 * falls back to strip_tags, which just removes the markup. unescape_html is tested by itself, as
 * its short list of references and its limits are stricter than those of the full layout.
 */
#include "pemrik_core/extract/html.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

// For example, nested("div", 2, "x") gives two opening tags, x and two closing tags, a depth of 2.
std::string nested(const char* tag, int depth, const char* inner) {
  std::string html;
  for (int i = 0; i < depth; ++i) html += std::string("<") + tag + ">";
  html += inner;
  for (int i = 0; i < depth; ++i) html += std::string("</") + tag + ">";
  return html;
}

// A tag becomes a space, so words on either side don't run together; then runs of spaces shrink
// and blank lines go. References are decoded after the tags are gone, which is why an escaped p
// tag survives as text. An unclosed tag takes the rest of the input with it.
TEST(Html, StripTagsKeepsTextOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"a<b>bold</b>c", "a bold c"},
      {"1 > 0 and <i>x</i>", "1 > 0 and x"},
      {"&lt;p&gt;", "<p>"},
      {"one\n\n\n  two  \r\nthree", "one\ntwo\nthree"},
      {"<p unclosed tag", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(strip_tags(html), text) << html;
}

// Void and self-closed elements, comments and declarations add nothing, and a stray end tag
// doesn't push the count below zero. Unclosed p and li elements do add up, although an HTML parser
// would close a p when the next one starts.
TEST(Html, DepthCountsOnlyElementsThatNest) {
  const std::pair<std::string, std::size_t> cases[] = {
      {nested("div", 5, "x"), 5},
      {"<div><br><img src=x><meta charset=utf-8><hr/><!-- c --><!doctype html><?xml x?><p/></div>", 1},
      {"<p>one<p>two<li>three", 3},
      {"</></div><div>", 1},
      {"<DIV><Span>x", 2},
      {"<1a><>< b>", 1},
  };
  for (const auto& [html, depth] : cases) EXPECT_EQ(nesting_depth(html), depth) << html;
}

TEST(Html, DeepPagesFallBackToStripTags) {
  const auto deep = nested("div", 201, "deep &amp; text");
  EXPECT_EQ(html_to_text(deep, 400), strip_tags(deep));
  // 200 levels are still laid out, 201 are not.
  EXPECT_EQ(html_to_text(nested("div", 200, "deep &amp; text"), 400), "deep & text");
  std::string paragraphs;
  // These paragraphs would be siblings once parsed, but with no end tags they count as 201 levels
  // and so take the fallback too.
  for (int i = 0; i < 201; ++i) paragraphs += "<p>para ";
  EXPECT_EQ(html_to_text(paragraphs, 400), strip_tags(paragraphs));
}

TEST(Html, LaysOutBlocksListsAndTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><h1>Title</h1><p>Some "
       "<b>bold</b>\n   text.</p><p>Next</p></body></html>",
       "Title\n\nSome bold text.\n\nNext"},
      {"<ul><li>one</li><li>two</li></ul>", "* one\n* two"},
      {"<table><tr><th>a</th><th>b</th></tr><tr><td>1</td> <td>2</td></tr></table>", "a\tb\n1\t2"},
      {"line<br>break<br/>again", "line\nbreak\nagain"},
      {"<pre>keep   this\n  indented</pre>", "keep   this\n  indented"},
      {"<script>alert(1)</script>shown<noscript>x</noscript>", "shown"},
      {"a&nbsp;b &eacute; &#x263A;", "a b \u00E9 \u263A"},
      {"<div>one</div><div>two</div>", "one\ntwo"},
      {"broken <b>markup <i>here", "broken markup here"},
  };
  // 400 columns are wider than any line here, so wrapping plays no part in these results.
  for (const auto& [html, text] : cases) EXPECT_EQ(html_to_text(html, 400), text) << html;
}

TEST(Html, WrapsAtTheWidth) {
  EXPECT_EQ(html_to_text("<p>aaa bbb ccc ddd</p>", 7), "aaa bbb\nccc ddd");
  // The width counts characters, not bytes: this line is 7 characters but 13 bytes long and still
  // fits. In the next check a word longer than the width stays whole on a line of its own.
  EXPECT_EQ(html_to_text("<p>\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9</p>", 7), "\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9");
  EXPECT_EQ(html_to_text("<p>longerthanwidth x</p>", 4), "longerthanwidth\nx");
}

TEST(Html, SurvivesBytesThatAreNotText) {
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // literal is split after \xFF since the b would otherwise be read as another hex digit. In the
  // result the zero byte is gone and FF has become U+FFFD.
  const std::string bad("<p>a\xFF" "b\0c</p>", 12);
  EXPECT_EQ(html_to_text(bad, 400), "a\uFFFDbc");
}

// What isn't recognised stays as written, including surrogates, values above 10FFFF and names such
// as hellip. Ten characters between & and ; are still read, eleven are not, as the two zero-padded
// cases show. The text is gone through once, so &amp;lt; gives &lt; and is not decoded again.
TEST(Html, UnescapesOnlyTheReferencesItKnows) {
  const std::pair<const char*, const char*> cases[] = {
      {"&#65;&#x42;&#X43;&#+68;", "ABCD"},
      {"&lt;p&gt; &amp; &quot;&apos;&nbsp;!", "<p> & \"' !"},
      {"&AMP; &hellip; &#-65; &#xD800; &#x110000; &; &#; AT&T", "&AMP; &hellip; &#-65; &#xD800; &#x110000; &; &#; AT&T"},
      {"&#000000065;", "A"},
      {"&#0000000065;", "&#0000000065;"},
      {"&amp;lt;", "&lt;"},
      {"&&lt;", "&<"},
      {"&#4294967296;", "&#4294967296;"},
      {"&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;", "&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(unescape_html(text), std::string(want)) << text;
  // Zero is accepted and gives a real zero character, so the expected string needs its length.
  EXPECT_EQ(unescape_html("&#0;"), std::string("\0", 1));
}

}  // namespace
}  // namespace pemrik_core::extract
