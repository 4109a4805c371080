// Readable plain text from HTML: web pages and HTML files in the drive, the HTML bodies of
// e-mail, web archives and books. Imports and the other document readers call these; they
// never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemrik_core::extract {

// The page's text laid out in lines wrapped at `width` columns: blocks on lines of their own,
// list items, table cells separated by tabs, scripts and styles left out. Pages nested more
// than 200 elements deep, or that the parser refuses, get strip_tags instead.
std::string html_to_text(std::string_view html, std::size_t width);

// Tags replaced by spaces, character references decoded, white space collapsed per line and
// empty lines dropped.
std::string strip_tags(std::string_view html);

// The text with the references &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric ones
// decoded; anything else stays as written.
std::string unescape_html(std::string_view text);

// The text with & < > " ' written as &amp; &lt; &gt; &quot; &apos;: safe inside HTML or XML
// text and quoted attribute values (pages and request bodies the program writes).
std::string escape_html(std::string_view text);

// The deepest element nesting of the page, as the tags alone tell it.
std::size_t nesting_depth(std::string_view html);

}  // namespace pemrik_core::extract
