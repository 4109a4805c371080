// HTML answers (Gemini's in Takeout's My Activity, note bodies) as Markdown for a drive
// document: preformatted code kept as fenced blocks with their language, everything else
// through the text extractor's HTML layout, and tags nested too deep left out first so no
// renderer ever walks them. The Gemini importer and the notes importers call these.
#pragma once

#include <string>
#include <string_view>

namespace pemrik_core::ingest::gemini_answer {

// The deepest nesting whose tags are kept.
inline constexpr std::size_t kNestingLimit = 200;

// The Markdown of an HTML fragment; empty for blank HTML.
std::string html_to_markdown(std::string_view html);
// The HTML with every tag nested deeper than the limit left out (their text stays); a text
// of at most that many "<" comes back as it is.
std::string limit_nesting(std::string_view html);

}  // namespace pemrik_core::ingest::gemini_answer
