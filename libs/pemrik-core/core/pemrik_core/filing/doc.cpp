/*
 * Builds the Markdown text of a document and gives the small text tools around it: stems,
 * attachment marks, CSV, links and one-line text. Rendering takes front matter, title and body in
 * that order, squeezing the title through the same one-line step that link labels use. Attachment
 * marks go in two passes: `mark` puts a name between two control characters, and `replace_marks`
 * later swaps each closed mark for what its callback returns. CSV text is first cut into raw rows,
 * and only then are rows matched to a header to become records. White space is judged by one
 * character test throughout, and no state is kept between calls.
 */
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/doc.hpp"

#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <set>

namespace pemrik_core::filing::doc {
namespace {

// The code point at byte i and the index after it; a bad sequence reads as one U+FFFD.
UChar32 next_char(std::string_view text, std::size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  // U8_NEXT moves the index on even over a bad sequence, so loops built on this function make
  // progress on any bytes.
  U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? 0xFFFD : c;
}

// ASCII, the common case, is answered without asking ICU: its white space is tab to carriage
// return and the space.
bool is_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

}  // namespace

// The result is a view into `text`, so it lives no longer than that text. For a text of only white
// space it is an empty view at the end of the text.
std::string_view strip(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // The look-ahead index is separate from `start`, so the first character that is not white
    // space stays in the result.
    std::size_t next = start;
    if (!is_space(next_char(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    int32_t index = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(text.data(), 0, index, c);
    // A bad sequence counts as content and ends the trimming, so its bytes are kept.
    if (c < 0 || !is_space(c)) break;
    end = static_cast<std::size_t>(index);
  }
  return text.substr(start, end - start);
}

namespace {

std::string_view trim(std::string_view text) { return strip(text); }

// Keeps white space at the front by measuring from the start of `text` to the end of the trimmed
// view: for "  ab  " that is 2 + 2, giving "  ab".
std::string_view trim_end(std::string_view text) {
  const auto trimmed = trim(text);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Folds only A to Z; any other byte, including those of accented letters, has to match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}


// Whether a link address would run or open something when clicked in the app's window: its
// scheme, read as a browser reads it (any letter case, with spaces and control characters
// left out and character references decoded), is javascript:, vbscript:, data: or file:.
bool unsafe_scheme(std::string_view address) {
  // Before its first colon, an address without an "&" reads as it stands: no reference there
  // to decode (the common case, every address of a large export).
  const auto colon = address.find(':');
  const auto ampersand = address.find('&');
  std::optional<std::string> copy;
  if (ampersand != std::string_view::npos && (colon == std::string_view::npos || ampersand < colon))
    copy = extract::unescape_html(address);
  const std::string_view decoded = copy ? std::string_view(*copy) : address;
  std::string scheme;
  std::size_t i = 0;
  // The longest name compared below has ten letters, so a scheme that reaches 16 without a colon
  // matches none of them.
  while (i < decoded.size() && scheme.size() < 16) {
    const UChar32 c = next_char(decoded, i);
    if (c == ':') {
      for (std::string_view bad : {"javascript", "vbscript", "data", "file"})
        if (scheme == bad) return true;
      return false;
    }
    if (is_space(c) || u_iscntrl(c) || c == 0xFEFF || c == 0x200B) continue;
    if (c >= 'A' && c <= 'Z') scheme += static_cast<char>(c - 'A' + 'a');
    else if (c < 0x80) scheme += static_cast<char>(c);
    else return false;
  }
  return false;
}

}  // namespace

std::string Doc::render() const {
  std::string out = frontmatter::render(front);
  // Room for the whole document at once, so a long body is copied once.
  out.reserve(out.size() + title.size() + body.size() + 8);
  out += "\n# ";
  // A line break inside the title would end the heading and push the rest into the body, so the
  // title is joined into one line first.
  out += one_line(title);
  out += '\n';
  const auto kept = trim_end(body);
  // `trim_end` gives a body of only white space back unchanged, so it is trimmed once more here;
  // such a body adds nothing after the title.
  if (!trim(kept).empty()) {
    out += '\n';
    out += kept;
    out += '\n';
  }
  return out;
}

std::map<std::string, std::string> unique_stems(const std::vector<std::string>& keys) {
  // The set drops repeated keys and fixes the order, so the stems don't depend on the order in
  // which the keys arrive.
  std::set<std::string> sorted(keys.begin(), keys.end());
  std::set<std::string> taken;
  std::map<std::string, std::string> stems;
  for (const auto& key : sorted) {
    const std::string base = naming::sanitize(key, 120);
    std::string candidate = base;
    for (std::uint64_t n = 2;; ++n) {
      // The insert both tests and claims the folded form, while the stem itself keeps its letter
      // case. If sanitizing changes nothing, "A", "a" and "a (2)" become "A", "a (2)" and "a (2)
      // (2)".
      if (taken.insert(unicode::lower(vpath::nfc(candidate))).second) break;
      // Numbered from `base`, not from the last candidate, so a third clash reads "(3)" and not
      // "(2) (3)".
      candidate = fmt::format("{} ({})", base, n);
    }
    stems.emplace(key, std::move(candidate));
  }
  return stems;
}

std::optional<std::string> mark(std::string_view name) {
  const auto trimmed = trim(name);
  // `replace_marks` ends a name at the first U+0002, so a name holding either character could not
  // be read back whole.
  if (trimmed.empty() || trimmed.find('\x01') != std::string_view::npos ||
      trimmed.find('\x02') != std::string_view::npos)
    return std::nullopt;
  std::string out = "\x01";
  out += trimmed;
  out += '\x02';
  return out;
}

// Text outside marks is copied as it is, and a replacement is not searched for further marks. An
// error from the callback drops everything built so far.
Result<std::string> replace_marks(std::string_view text,
                                  const std::function<Result<std::string>(std::string_view)>& replace) {
  if (text.find('\x01') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('\x01', at);
    if (open == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const auto close = text.find('\x02', open + 1);
    // An opening character with no closing one is no mark: it is dropped, the text after it is
    // kept, and the callback is not asked.
    if (close == std::string_view::npos) {
      out += text.substr(open + 1);
      break;
    }
    auto replacement = replace(text.substr(open + 1, close - open - 1));
    if (!replacement) return fail(std::move(replacement.error()));
    out += *replacement;
    at = close + 1;
  }
  return out;
}

std::vector<std::vector<std::string>> csv_rows(std::string_view text) {
  // A byte-order mark left in place would become part of the first cell and keep it from matching
  // a column name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool row_started = false;  // anything read on this line, even an empty quoted cell
  std::size_t i = 0;
  const std::size_t n = text.size();
  // A blank line yields no row. The clears are needed because a moved-from string or vector has no
  // promised content.
  const auto end_row = [&] {
    if (row_started) {
      row.push_back(std::move(cell));
      rows.push_back(std::move(row));
    }
    row.clear();
    cell.clear();
    row_started = false;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      end_row();
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
      // Set here so that a comma at the end of a line still yields its empty last cell: "a," gives
      // "a" and "".
      row_started = true;
      // A quotation mark opens a quoted cell only while the cell is empty; in 5"x it is an
      // ordinary character.
      ++i;
    } else if (c == '"' && cell.empty()) {
      // A quoted cell: commas and line breaks inside, "" for one quotation mark. Text after
      // the closing mark joins the cell as written.
      row_started = true;
      ++i;
      // A quoted cell that is never closed runs to the end of the text, line breaks included.
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += text[i++];
      }
    } else {
      cell += c;
      row_started = true;
      ++i;
    }
  }
  // The last line may have no line break after it, so its row is closed here.
  end_row();
  return rows;
}

std::vector<std::map<std::string, std::string>> csv_records(std::string_view text,
                                                            std::string_view first_column) {
  // A missing header and a header with no rows below it look the same here; `csv_table` tells them
  // apart.
  auto table = csv_table(text, first_column);
  if (!table) return {};
  return std::move(*table);
}

std::optional<std::vector<std::map<std::string, std::string>>> csv_table(std::string_view text,
                                                                         std::string_view first_column) {
  const auto rows = csv_rows(text);
  std::size_t header = 0;
  while (header < rows.size() &&
         (rows[header].empty() || !ascii_equal_ignoring_case(trim(rows[header][0]), first_column)))
    ++header;
  if (header == rows.size()) return std::nullopt;
  std::vector<std::map<std::string, std::string>> records;
  std::vector<std::string> names;
  // Column names are trimmed and lower-cased, while the cells below them stay as read.
  for (const auto& cell : rows[header]) names.push_back(unicode::lower(trim(cell)));
  for (std::size_t r = header + 1; r < rows.size(); ++r) {
    std::map<std::string, std::string> record;
    const auto& row = rows[r];
    // A short row has no entry for its missing columns, and cells past the header are dropped.
    // When two columns share a name, the later cell wins.
    for (std::size_t i = 0; i < std::min(names.size(), row.size()); ++i) record[names[i]] = row[i];
    records.push_back(std::move(record));
  }
  return records;
}

std::string link(std::string_view label, std::string_view address) {
  std::string escaped;
  for (char c : one_line(label)) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '[') escaped += "\\[";
    else if (c == ']') escaped += "\\]";
    else escaped += c;
  }
  std::string target;
  // A space or a parenthesis could end the link target early, so "a (1).html" becomes
  // "a%20%281%29.html".
  for (char c : trim(address)) {
    if (c == ' ') target += "%20";
    else if (c == '(') target += "%28";
    else if (c == ')') target += "%29";
    else target += c;
  }
  // The scheme test gets the address as given, because a space already turned into "%20" would
  // count as letters of the scheme.
  if (target.empty() || unsafe_scheme(address)) return escaped;
  return fmt::format("[{}]({})", escaped, target);
}

std::string numbered(std::string_view name, std::uint64_t n) {
  if (n < 2) return std::string(name);
  // Steps back from byte 100 to the start of a character, so a three-byte one starting at byte 99
  // is left out whole.
  std::size_t end = std::min<std::size_t>(name.size(), 100);
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{} ({})", trim_end(name.substr(0, end)), n);
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool gap = false;
  while (i < text.size()) {
    const std::size_t start = i;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // ASCII, the usual case, is told apart without the character tables, a run at a time.
      if (is_space(byte)) {
        gap = true;
        ++i;
        continue;
      }
      while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80 &&
             !is_space(static_cast<unsigned char>(text[i])))
        ++i;
    } else if (is_space(next_char(text, i))) {
      gap = true;
      continue;
    }
    // The space is written only once another word follows, so none stands at either end. Pieces
    // with no gap between them join directly: "caf" and "é" give "café".
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += text.substr(start, i - start);
  }
  return out;
}

}  // namespace pemrik_core::filing::doc
