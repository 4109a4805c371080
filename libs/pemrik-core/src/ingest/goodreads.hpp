// Goodreads and the short HTML that exports keep inside a CSV cell or a JSON value (a
// Goodreads or Letterboxd review, a LinkedIn message): `html_to_text` makes it plain text
// that can stand in a Markdown document. The Goodreads, Letterboxd and LinkedIn importers call it.
#pragma once

#include <string>
#include <string_view>

namespace pemrik_core::ingest::goodreads {

// Text without "<" only has its character references decoded and its ends trimmed. Markup
// loses its script and style blocks and its tags; block tags and line-break tags become line
// breaks, references are decoded after the tags went (an escaped tag stays visible), line ends
// are trimmed and blank-line runs become one blank line. Runs in time linear in the text.
std::string html_to_text(std::string_view html);

}  // namespace pemrik_core::ingest::goodreads
