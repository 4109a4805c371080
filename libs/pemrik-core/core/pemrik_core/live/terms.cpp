/*
 * Reduces a search pattern to literal words, or gives nothing when it can't be said that way. Text
 * is decoded to code points, trimmed and then either kept whole or, for a regex, split at each `|`
 * with escapes resolved. Any regex syntax beyond that small set ends the attempt with an absent
 * result, so a caller never gets words from a pattern that was only half understood.
 */
#include "pemrik_core/live/terms.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace pemrik_core::live {

namespace {

// Decodes UTF-8 into code points; an invalid sequence becomes U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // `U8_NEXT` moves `i` forward itself, which is why the loop has no increment, and sets `c`
    // negative for an invalid sequence.
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::string utf8(const std::vector<UChar32>& points) {
  std::string out;
  for (UChar32 c : points) {
    char buffer[4];
    std::int32_t length = 0;
    // The unsafe macro checks neither the code point nor the buffer. That holds because the points
    // come from `code_points`, and UTF-8 needs at most four bytes for each.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, c);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

std::vector<UChar32> trimmed(const std::vector<UChar32>& points) {
  std::size_t start = 0;
  std::size_t end = points.size();
  while (start < end && u_isUWhiteSpace(points[start])) ++start;
  while (end > start && u_isUWhiteSpace(points[end - 1])) --end;
  return {points.begin() + static_cast<std::ptrdiff_t>(start), points.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool has_two_alphanumerics(const std::vector<UChar32>& points) {
  int count = 0;
  for (UChar32 c : points)
    if (u_isalnum(c) && ++count >= 2) return true;
  return false;
}

bool is_ascii_punctuation(UChar32 c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<Terms> terms_for(std::string_view pattern, bool regex) {
  const std::string text = utf8(trimmed(code_points(pattern)));
  if (!regex) {
    if (!has_two_alphanumerics(code_points(text))) return std::nullopt;
    return Terms{Terms::Form::All, {text}};
  }
  std::string_view rest = text;
  if (rest.size() >= 4 && starts_with(rest, "(?i)")) rest.remove_prefix(4);
  if (rest.size() >= 5 && starts_with(rest, "(?-i)")) rest.remove_prefix(5);
  // Unwraps one group around the whole pattern: "(?:foo|bar)" has 11 bytes, so 7 are kept from
  // offset 3, giving "foo|bar". If the first and last brackets belong to different groups, as in
  // "(?:a)|(?:b)", the brackets left inside make the loop below give up.
  if (rest.size() > 3 && starts_with(rest, "(?:") && rest.back() == ')') rest = rest.substr(3, rest.size() - 4);

  std::vector<std::vector<UChar32>> pieces(1);
  const auto points = code_points(rest);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const UChar32 c = points[i];
    if (c == '|') {
      pieces.emplace_back();
    } else if (c == '\\') {
      if (i + 1 >= points.size()) return std::nullopt;
      const UChar32 next = points[++i];
      // Word boundaries match no characters, so they are dropped: `\bfoo\b` becomes "foo".
      if (next == '<' || next == '>' || next == 'b') continue;
      if (next == ' ' || is_ascii_punctuation(next)) {
        pieces.back().push_back(next);
        continue;
      }
      // Other escapes, such as `\d`, stand for classes or positions rather than a literal
      // character.
      return std::nullopt;
    } else if (std::u32string_view(U"$()*+.?[]^{}").find(static_cast<char32_t>(c)) != std::u32string_view::npos) {
      return std::nullopt;
    } else {
      pieces.back().push_back(c);
    }
  }
  std::vector<std::string> words;
  for (const auto& piece : pieces) {
    auto word = trimmed(piece);
    if (has_two_alphanumerics(word)) words.push_back(utf8(word));
  }
  if (words.empty()) return std::nullopt;
  // A single word needs no alternatives, while "invoice|receipt" yields two words of which either
  // may match.
  if (words.size() == 1) return Terms{Terms::Form::All, std::move(words)};
  return Terms{Terms::Form::Any, std::move(words)};
}

}  // namespace pemrik_core::live
