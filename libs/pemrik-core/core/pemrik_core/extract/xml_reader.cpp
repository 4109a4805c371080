/*
 * Walks XML as a stream of events without building a tree or copying text. `next` handles
 * character data and references itself and hands everything that begins with `<` to `tag`; both
 * advance `pos_` past what they report. Names, values and attributes are views into the input, so
 * the input must outlive every use of them. References in character data are reported and left to
 * the caller, whereas `attr` resolves those in attribute values through `unescape`. After `fail`,
 * the reader gives nothing but `Done`.
 */
#include "pemrik_core/extract/xml_reader.hpp"

#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstring>

namespace pemrik_core::extract::xml {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a tag or attribute name.
bool ends_name(char c) {
  return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'';
}

// Bytes from 0x80 up are accepted so that names with multi-byte UTF-8 letters are not cut short.
bool is_reference_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
         c == '_' || c == ':' || c == '.' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// A numeric reference's code ("#65", "#x41"), or nothing when it is not a valid character.
std::optional<char32_t> numeric_reference(std::string_view name, bool upper_x) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  int base = 10;
  // `digits` has at least one character here, because the name was checked to be two or longer.
  if (digits[0] == 'x' || (upper_x && digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    code = code * base + d;
    // Checked after every digit, so the next multiplication starts from at most 0x10FFFF and
    // cannot overflow 32 bits. For "#x41" the code goes 4, then 4 * 16 + 1 = 65.
    if (code > 0x10FFFF) return std::nullopt;
  }
  // Zero and the surrogate range are not characters XML allows, and a lone surrogate has no valid
  // UTF-8 form.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(code);
}

}  // namespace

std::string_view local_name(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Works in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    auto semi = text.find(';', amp + 1);
    // With no semicolon within 40 bytes the ampersand is taken as literal text.
    if (semi == std::string_view::npos || semi - amp > 40) {
      out += '&';
      i = amp + 1;
      continue;
    }
    std::string_view name = text.substr(amp + 1, semi - amp - 1);
    bool known = true;
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name == "nbsp") out += "\u00A0";
    else if (auto code = numeric_reference(name, true)) unicode::append_utf8(out, *code);
    else known = false;
    if (known) {
      i = semi + 1;
    } else {
      // Only the ampersand is written, and the scan resumes right behind it, so a real reference
      // inside the rejected span is still found: "&&lt;" gives "&<".
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

// Reads the raw attribute text afresh on each call. Prefixes are ignored, so "author" matches
// `w:author`. A value without a closing quote ends the search with nothing.
std::optional<std::string> attr(const Element& element, std::string_view name) {
  std::string_view rest = element.attributes;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (is_space(rest[i]) || rest[i] == '/')) ++i;
    std::size_t start = i;
    while (i < rest.size() && !ends_name(rest[i])) ++i;
    std::string_view attribute = rest.substr(start, i - start);
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (attribute.empty() || i >= rest.size() || rest[i] != '=') {
      // A malformed attribute: step over one character and look again.
      if (i == start) ++i;
      continue;
    }
    ++i;
    while (i < rest.size() && is_space(rest[i])) ++i;
    // An unquoted value is not consumed here; the next round steps through it as if it were a
    // name.
    if (i >= rest.size() || (rest[i] != '"' && rest[i] != '\'')) continue;
    char quote = rest[i++];
    auto close = rest.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view value = rest.substr(i, close - i);
    i = close + 1;
    if (local_name(attribute) == name) return unescape(value);
  }
  return std::nullopt;
}

// Setting `done_` makes the end permanent, and `malformed_` lets the caller tell it from a normal
// end of input.
Event Reader::fail() {
  done_ = true;
  malformed_ = true;
  return Event::Done;
}

Event Reader::next() {
  // The second half of an empty element. It comes before the end-of-input test because `<a/>` may
  // be the last thing in the text, and `name_` still holds the element's name from its `Start`.
  if (pending_end_) {
    pending_end_ = false;
    return Event::End;
  }
  if (done_) return Event::Done;
  if (pos_ >= text_.size()) {
    done_ = true;
    return Event::Done;
  }
  char c = text_[pos_];
  if (c == '<') return tag();
  if (c == '&') {
    std::size_t i = pos_ + 1;
    // Looks at no more than 63 bytes of name, so a stray ampersand before long text costs little.
    // For "&amp;" at position 0, `i` stops at 4, the name is "amp" and reading goes on at 5.
    std::size_t limit = std::min(text_.size(), pos_ + 64);
    while (i < limit && is_reference_char(text_[i])) ++i;
    if (i < text_.size() && text_[i] == ';' && i > pos_ + 1) {
      name_ = text_.substr(pos_ + 1, i - pos_ - 1);
      pos_ = i + 1;
      return Event::Reference;
    }
    // A bare ampersand stays text, together with what follows it up to the next markup.
    std::size_t end = text_.find_first_of("<&", pos_ + 1);
    if (end == std::string_view::npos) end = text_.size();
    value_ = text_.substr(pos_, end - pos_);
    pos_ = end;
    return Event::Text;
  }
  std::size_t end = text_.find_first_of("<&", pos_);
  if (end == std::string_view::npos) end = text_.size();
  value_ = text_.substr(pos_, end - pos_);
  pos_ = end;
  return Event::Text;
}

Event Reader::tag() {
  std::string_view rest = text_.substr(pos_);
  // Searches for `close` only behind the opening mark, so the dashes of "<!-->" do not close the
  // comment they open. When `close` is absent the walk ends.
  auto until = [&](std::size_t from, std::string_view close, Event event) -> Event {
    auto end = text_.find(close, pos_ + from);
    if (end == std::string_view::npos) return fail();
    value_ = text_.substr(pos_ + from, end - pos_ - from);
    pos_ = end + close.size();
    return event;
  };
  // Comments and CDATA must be tested before the general `<!` case below, which would take them
  // for a document type.
  if (rest.starts_with("<!--")) return until(4, "-->", Event::Comment);
  if (rest.starts_with("<![CDATA[")) return until(9, "]]>", Event::CData);
  if (rest.starts_with("<?")) {
    // The character after "xml" decides: `<?xml-stylesheet ...?>` is an ordinary instruction, not
    // the declaration.
    bool declaration = rest.size() > 5 && rest.substr(2, 3) == "xml" && (is_space(rest[5]) || rest[5] == '?');
    return until(2, "?>", declaration ? Event::Declaration : Event::Instruction);
  }
  if (rest.starts_with("<!")) {
    // A document type, possibly with an internal subset in brackets.
    int brackets = 0;
    // Quoted strings are jumped over whole, so a `>` or bracket in an entity's value does not
    // count. The `>` of a declaration inside the brackets does not end the document type either.
    for (std::size_t i = 2; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == '[') ++brackets;
      else if (c == ']' && brackets > 0) --brackets;
      else if (c == '"' || c == '\'') {
        auto close = rest.find(c, i + 1);
        if (close == std::string_view::npos) return fail();
        i = close;
      } else if (c == '>' && brackets == 0) {
        value_ = rest.substr(2, i - 2);
        pos_ += i + 1;
        return Event::Doctype;
      }
    }
    return fail();
  }
  if (rest.starts_with("</")) {
    std::size_t i = 2;
    while (i < rest.size() && !ends_name(rest[i])) ++i;
    if (i == 2) return fail();
    std::string_view name = rest.substr(2, i - 2);
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i >= rest.size() || rest[i] != '>') return fail();
    name_ = local_name(name);
    pos_ += i + 1;
    return Event::End;
  }
  std::size_t i = 1;
  while (i < rest.size() && !ends_name(rest[i])) ++i;
  // A `<` followed directly by a space or another delimiter, as in "a < b", starts no element and
  // ends the walk.
  if (i == 1 || rest[1] == '!' || rest[1] == '?') return fail();
  std::string_view name = rest.substr(1, i - 1);
  std::size_t attributes_start = i;
  // Attributes: name = quoted value, separated by whitespace.
  for (;;) {
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i >= rest.size()) return fail();
    if (rest[i] == '>') {
      element_ = {name, rest.substr(attributes_start, i - attributes_start)};
      name_ = local_name(name);
      pos_ += i + 1;
      return Event::Start;
    }
    // For `<a b="1"/>` the slash is at 8, the attributes are ` b="1"`, and `pos_` moves 10 bytes,
    // past the `>`. The matching `End` is left for the following `next` call.
    if (rest[i] == '/') {
      if (i + 1 >= rest.size() || rest[i + 1] != '>') return fail();
      element_ = {name, rest.substr(attributes_start, i - attributes_start)};
      name_ = local_name(name);
      pos_ += i + 2;
      pending_end_ = true;
      return Event::Start;
    }
    std::size_t start = i;
    while (i < rest.size() && !ends_name(rest[i])) ++i;
    if (i == start) return fail();
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i >= rest.size() || rest[i] != '=') return fail();
    ++i;
    while (i < rest.size() && is_space(rest[i])) ++i;
    if (i >= rest.size() || (rest[i] != '"' && rest[i] != '\'')) return fail();
    // Jumps to the closing quote, so a `>` or `/` inside a value does not end the tag.
    auto close = rest.find(rest[i], i + 1);
    if (close == std::string_view::npos) return fail();
    i = close + 1;
  }
}

// The element passed to `visit` points into `text`, so a visitor that keeps any of it must copy it
// or keep `text` alive.
void each_element(std::string_view text,
                  const std::function<void(std::string_view, const Element&)>& visit) {
  Reader reader(text);
  for (Event event; (event = reader.next()) != Event::Done;) {
    if (event == Event::Start) visit(reader.name(), reader.element());
  }
}

}  // namespace pemrik_core::extract::xml
