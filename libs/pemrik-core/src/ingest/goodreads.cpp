/*
 * Turns an HTML fragment into plain text in passes, each working on the result of the one before,
 * so their order matters. The patterns are function-local statics, compiled at first use and
 * shared by later calls.
 */
#include "pemrik_core/ingest/goodreads.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/ingest/doc.hpp"
#include "pemrik_core/ingest/fixed_pattern.hpp"

namespace pemrik_core::ingest::goodreads {
namespace {

#define SPACE PEMRIK_UNICODE_SPACE

const FixedPattern& scripts() {
  // The lazy `.*?` stops at the first closing tag, so text between two scripts survives.
  static const FixedPattern pattern("(?is)<(script|style)[^>]*>.*?</(script|style)>");
  return pattern;
}
const FixedPattern& blocks() {
  // After the tag name only white space or ">" may follow, which keeps "<pre>" from passing for
  // "<p>".
  static const FixedPattern pattern("(?i)<br" SPACE "*/?>|</?(p|div|li|ul|ol|blockquote|h[1-6]|tr)(" SPACE "[^>]*)?>");
  return pattern;
}
const FixedPattern& tags() {
  static const FixedPattern pattern("<[^>]*>");
  return pattern;
}
const FixedPattern& blank_runs() {
  // Takes at least three line feeds, so a single blank line, as in "a\n\nb", is left alone.
  static const FixedPattern pattern("\n[ \t]*\n(" SPACE "*\n)+");
  return pattern;
}

#undef SPACE

// Every line without white space at its end (a carriage return before a line feed goes too).
std::string trim_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // `kept` has to be a view into `line`, since its offset is worked out from the two pointers: "
    // ab  " gives offset 2 and size 2, so four characters are kept.
    const auto kept = doc::strip(line);
    // Leading white space stays: only what follows the last visible character goes.
    if (!kept.empty()) out.append(line.data(), static_cast<std::size_t>(kept.data() - line.data()) + kept.size());
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  if (html.find('<') == std::string_view::npos) return std::string(doc::strip(extract::unescape_html(html)));
  // Scripts go before the general tag pass, which would strip only their tags and leave the code
  // as text.
  auto text = scripts().replace(html, "");
  text = blocks().replace(text, "\n");
  text = tags().replace(text, "");
  text = extract::unescape_html(text);
  text = trim_line_ends(text);
  text = blank_runs().replace(text, "\n\n");
  return std::string(doc::strip(text));
}

}  // namespace pemrik_core::ingest::goodreads
