/*
 * Turns a page into wrapped plain text, and escapes and unescapes character references.
 * html_to_text first estimates the nesting: markup that is too deep goes to strip_tags, which
 * needs no parser, and the rest is parsed by libxml2 in convert. lay_out walks the tree and turns
 * each element's Role into calls on a Layout. Layout holds block breaks, tabs and spaces back
 * until more text arrives, so nested blocks don't pile up empty lines. If parsing fails,
 * strip_tags is the fallback.
 */
#include "pemrik_core/extract/html.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/unicode.hpp"

#include <libxml/HTMLparser.h>
#include <unicode/utf8.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace pemrik_core::extract {
namespace {

// The index after the code point at byte i; a bad sequence counts as one.
void next_char(std::string_view text, std::size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
}

// The character a reference name (between "&" and ";") stands for, if it decodes.
std::optional<UChar32> reference(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name == "nbsp") return U' ';
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (name.starts_with('x') || name.starts_with('X')) {
    base = 16;
    name.remove_prefix(1);
  }
  // A plus sign is accepted before the digits, so "#+65" reads as 65, the letter A.
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value is below 2^32 before the next multiplication and a long
    // run of digits can't wrap round to a valid character.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // Surrogates and values past U+10FFFF are not characters; unescape_html then leaves the
  // reference as written.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<UChar32>(value);
}


// lay_out recurses once per element level, so deeper markup is kept away from it to spare the
// stack.
constexpr std::size_t kMaxDepth = 200;

// These elements have no end tag. If nesting_depth counted them, 300 br tags in a row would look
// like 300 levels.
constexpr std::string_view kVoid[] = {"br",    "hr",    "col",   "img",   "wbr",  "area",  "base",
                                      "link",  "meta",  "embed", "input", "param", "track", "source"};

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where a text ends up: words joined by single spaces, wrapped at the width, and blocks
// separated by one line break or an empty line.
class Layout {
public:
  explicit Layout(std::size_t width) : width_(std::max<std::size_t>(width, 1)) {}

  // Running text; white space collapses unless `keep` (preformatted text).
  void text(std::string_view s, bool keep) {
    if (keep) {
      for (std::size_t i = 0; i < s.size();) {
        const auto line_end = s.find('\n', i);
        const auto piece = s.substr(i, line_end == std::string_view::npos ? std::string_view::npos : line_end - i);
        // An empty piece writes nothing; the forced break below it is what keeps blank lines in
        // preformatted text once there is output.
        if (!piece.empty()) {
          start_content();
          out_ += piece;
          column_ += columns(piece);
        }
        if (line_end == std::string_view::npos) break;
        line_break(true);
        i = line_end + 1;
      }
      return;
    }
    std::size_t i = 0;
    while (i < s.size()) {
      if (const auto skip = space_length(s, i)) {
        i += skip;
        space_ = true;
        continue;
      }
      const std::size_t start = i;
      while (i < s.size() && space_length(s, i) == 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      }
      word(s.substr(start, i - start));
    }
  }

  void line_break(bool forced = false) {
    if (!forced) {
      // Taking the larger value protects a waiting empty line: the first item of a list must not
      // lower its 2 to 1.
      breaks_ = std::max(breaks_, 1);
      return;
    }
    // Output can't begin with a line break. Later forced breaks are written at once and clear
    // whatever was waiting, so two br elements after a word give an empty line.
    if (out_.empty()) return;
    out_ += '\n';
    column_ = 0;
    space_ = false;
    breaks_ = 0;
    pending_tab_ = false;
  }
  void paragraph() { breaks_ = 2; }
  // A cell after others on the same row.
  void tab() {
    // The first cell of a row gets no tab, because the row has just asked for a break or nothing
    // is on the line yet.
    if (column_ > 0 && breaks_ == 0) pending_tab_ = true;
    space_ = false;
  }

  // Moves the text out, so the layout is used up. Breaks still waiting are dropped, and closing
  // blocks leave no empty lines at the end.
  std::string finish() { return std::move(out_); }

private:
  // The length of the white space at i (a no-break space counts), or 0.
  static std::size_t space_length(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) return 2;
    return 0;
  }

  static std::size_t columns(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
      // Counts the bytes that start a code point, so "é" is one column although it takes two
      // bytes.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }

  // Writes the breaks that wait before new content.
  void start_content() {
    if (!out_.empty() && breaks_ > 0) {
      // Tops up the breaks already written: with 2 waiting, "a" gets two line feeds, but text that
      // already ends in one gets just one more.
      if (!out_.ends_with('\n')) out_ += '\n';
      if (breaks_ > 1 && !out_.ends_with("\n\n")) out_ += '\n';
      column_ = 0;
      space_ = false;
      pending_tab_ = false;
    }
    breaks_ = 0;
    if (pending_tab_) {
      out_ += '\t';
      column_ += 1;
      pending_tab_ = false;
      space_ = false;
    }
  }

  void word(std::string_view w) {
    start_content();
    const std::size_t length = columns(w);
    // Wrapping happens only where a space was seen, so "foo" and "bar" from neighbouring inline
    // elements join as "foobar". A word wider than the width is kept whole.
    if (space_ && column_ > 0) {
      // At width 10 with 6 columns used, a 3-letter word fits (6 + 1 + 3 = 10), while a 4-letter
      // one starts a new line.
      if (column_ + 1 + length > width_) {
        out_ += '\n';
        column_ = 0;
      } else {
        out_ += ' ';
        ++column_;
      }
    }
    space_ = false;
    out_ += w;
    column_ += length;
  }

  std::size_t width_;
  std::string out_;
  std::size_t column_ = 0;
  // Breaks waiting for the next content: 0 for none, 1 for a new line, 2 for an empty line.
  int breaks_ = 0;
  bool space_ = false;
  bool pending_tab_ = false;
};

enum class Role { Inline, Skip, Line, Paragraph, Break, Item, Cell, Row, Pre };

Role role_of(std::string_view name) {
  static constexpr std::pair<std::string_view, Role> kRoles[] = {
      {"script", Role::Skip},      {"style", Role::Skip},       {"head", Role::Skip},
      {"template", Role::Skip},    {"noscript", Role::Skip},    {"title", Role::Skip},
      {"br", Role::Break},         {"p", Role::Paragraph},      {"h1", Role::Paragraph},
      {"h2", Role::Paragraph},     {"h3", Role::Paragraph},     {"h4", Role::Paragraph},
      {"h5", Role::Paragraph},     {"h6", Role::Paragraph},     {"blockquote", Role::Paragraph},
      {"ul", Role::Paragraph},     {"ol", Role::Paragraph},     {"dl", Role::Paragraph},
      {"table", Role::Paragraph},  {"pre", Role::Pre},          {"li", Role::Item},
      {"td", Role::Cell},          {"th", Role::Cell},          {"tr", Role::Row},
      {"div", Role::Line},         {"section", Role::Line},     {"article", Role::Line},
      {"header", Role::Line},      {"footer", Role::Line},      {"nav", Role::Line},
      {"aside", Role::Line},       {"main", Role::Line},        {"form", Role::Line},
      {"fieldset", Role::Line},    {"dt", Role::Line},          {"dd", Role::Line},
      {"figure", Role::Line},      {"figcaption", Role::Line},  {"address", Role::Line},
      {"hr", Role::Line},          {"details", Role::Line},     {"summary", Role::Line},
      {"caption", Role::Line},     {"thead", Role::Line},       {"tbody", Role::Line},
      {"tfoot", Role::Line},       {"center", Role::Line},      {"option", Role::Line},
      {"legend", Role::Line},
  };
  // Names not in the table count as inline, so the text of unknown elements is kept. The
  // comparison is exact and relies on the parser giving names in lower case.
  for (const auto& [tag, role] : kRoles)
    if (tag == name) return role;
  return Role::Inline;
}

// Siblings are handled by the loop and children by recursion; a null node, as from an element
// without children, does nothing. `pre` is passed down, so everything inside a pre element keeps
// its white space.
void lay_out(xmlNode* node, Layout& layout, bool pre) {
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) layout.text(reinterpret_cast<const char*>(node->content), pre);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    switch (role_of(name)) {
      case Role::Skip: break;
      case Role::Break: layout.line_break(true); break;
      case Role::Inline: lay_out(node->children, layout, pre); break;
      case Role::Line:
        layout.line_break();
        lay_out(node->children, layout, pre);
        layout.line_break();
        break;
      case Role::Paragraph:
        layout.paragraph();
        lay_out(node->children, layout, pre);
        layout.paragraph();
        break;
      case Role::Pre:
        layout.paragraph();
        lay_out(node->children, layout, true);
        layout.paragraph();
        break;
      case Role::Item:
        layout.line_break();
        // Laid out as running text even inside pre, so the blank after the star is only remembered
        // and comes out before the item's first word.
        layout.text("* ", false);
        lay_out(node->children, layout, pre);
        layout.line_break();
        break;
      case Role::Row:
        layout.line_break();
        lay_out(node->children, layout, pre);
        layout.line_break();
        break;
      case Role::Cell:
        layout.tab();
        lay_out(node->children, layout, pre);
        break;
    }
  }
}

struct FreeDocument {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::optional<std::string> convert(std::string_view html, std::size_t width) {
  // html may be pointed at this string below, so it has to live until parsing is done.
  std::string valid;
  if (!unicode::is_valid_utf8(html) || html.find('\0') != std::string_view::npos) {
    valid = unicode::valid_utf8(html);
    std::erase(valid, '\0');
    html = valid;
  }
  // htmlReadMemory takes its length as an int; larger input is left to strip_tags.
  if (html.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  // The parser's globals are set up once, before any thread parses.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // The input is already UTF-8, so an encoding declared in the page must be ignored or the text
  // would be decoded twice. NONET keeps the parser from fetching anything over the network, and
  // HUGE lifts its built-in size limits.
  constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                           HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
  std::unique_ptr<xmlDoc, FreeDocument> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions));
  if (!doc) return std::nullopt;
  Layout layout(width);
  // A document without a root element gives a null node and therefore empty text, not a failure.
  lay_out(xmlDocGetRootElement(doc.get()), layout, false);
  return layout.finish();
}

}  // namespace

// Estimates depth from the tags alone, without matching names: a named end tag closes one level,
// and stray ones can't take the count below zero. A p inside a div, with a br in it, gives 2. An
// element left open counts as a level for the rest of the page.
std::size_t nesting_depth(std::string_view html) {
  std::size_t depth = 0, deepest = 0;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    const auto close = html.find('>', i + 1);
    const auto tag = html.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    // A "<" with no ">" after it takes in the rest of the page and ends the scan.
    i = close == std::string_view::npos ? html.size() : close + 1;
    if (tag.starts_with('/')) {
      if (tag.size() > 1 && depth > 0) --depth;
      continue;
    }
    if (tag.starts_with('!') || tag.starts_with('?') || tag.ends_with('/')) continue;
    std::size_t length = 0;
    while (length < tag.size() && ascii_alnum(tag[length])) ++length;
    if (length == 0) continue;
    std::string name(tag.substr(0, length));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (std::ranges::find(kVoid, name) != std::end(kVoid)) continue;
    deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

std::string strip_tags(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  bool inside = false;
  for (char c : html) {
    if (c == '<') {
      // The space keeps words apart when a tag is the only thing between them: "a", a br tag and
      // "b" become "a b". Only tags go; the text between script tags stays.
      text += ' ';
      inside = true;
    } else if (inside) {
      if (c == '>') inside = false;
    } else {
      text += c;
    }
  }
  // References are decoded after the tags are gone, so an escaped "&lt;" becomes a visible "<" and
  // is not taken for a tag.
  text = unescape_html(text);
  std::string out;
  std::size_t start = 0;
  // The last line has no line feed, so end becomes the size and start moves one past it, which
  // stops the loop. Lines left empty are dropped.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    std::string collapsed;
    bool gap = false;
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        gap = true;
        continue;
      }
      if (gap && !collapsed.empty()) collapsed += ' ';
      gap = false;
      collapsed += c;
    }
    if (!collapsed.empty()) {
      if (!out.empty()) out += '\n';
      out += collapsed;
    }
    start = end + 1;
  }
  return out;
}

std::string html_to_text(std::string_view html, std::size_t width) {
  // The estimate has to come before convert, whose tree walk recurses. Text from strip_tags is not
  // wrapped, so width has no effect on that route.
  if (nesting_depth(html) > kMaxDepth) return strip_tags(html);
  if (auto text = convert(html, width)) return std::move(*text);
  return strip_tags(html);
}

std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, amp - i);
    // The first ";" among the up to 11 characters after the "&".
    std::size_t at = amp + 1, semicolon = std::string_view::npos;
    // The semicolon is one of the 11, which leaves 10 characters for the name, enough for
    // "#x0010FFFF".
    for (int count = 0; count < 11 && at < text.size(); ++count) {
      if (text[at] == ';') {
        semicolon = at;
        break;
      }
      next_char(text, at);
    }
    if (semicolon != std::string_view::npos) {
      if (const auto c = reference(text.substr(amp + 1, semicolon - amp - 1))) {
        unicode::append_utf8(out, static_cast<char32_t>(*c));
        // Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
        i = semicolon + 1;
        continue;
      }
    }
    // Only the "&" itself is passed over, so a reference right behind it still decodes: "&&lt;"
    // gives "&<".
    out += '&';
    i = amp + 1;
  }
  return out;
}

}  // namespace pemrik_core::extract
