#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pemrik_core::json_text {
namespace {

// The length of the well-formed UTF-8 sequence (no overlong forms, surrogates or code points
// past U+10FFFF) that starts with a byte of 0x80 or more, or 0 when there is none.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t size) {
  const unsigned char lead = bytes[0];
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xEE && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  if (length > size || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (bytes[k] < 0x80 || bytes[k] > 0xBF) return 0;
  return length;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the eight bytes is zero.
constexpr std::uint64_t has_zero(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// The bytes of eight that are not written as they are, each marked by its top bit: below
// U+0020, from 0x80 on, the quote, the backslash, and for TOML DEL. The lowest mark is exact
// (a borrow only runs upwards, from a marked byte), so it tells where the first such byte is.
template <bool kToml> std::uint64_t special_bytes(const unsigned char* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  const std::uint64_t control = (v - 0x20 * kOnes) & ~v & kHighs;
  std::uint64_t special = (v & kHighs) | control | has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes));
  if constexpr (kToml) special |= has_zero(v ^ (0x7F * kOnes));
  return special;
}

template <bool kToml> bool plain_byte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && !(kToml && c == 0x7F);
}

// Where the first byte from `at` on that is not written as it is lies (`size` when none):
// sixteen bytes at a time where the processor has vectors for it, then eight, then one.
template <bool kToml> std::size_t next_special(const unsigned char* bytes, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
  // Bytes from 0x80 on are negative as signed bytes, so one comparison finds them and the
  // controls alike.
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (; at + 16 <= size; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    __m128i special =
        _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if constexpr (kToml) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(special)); found != 0)
      return at + static_cast<std::size_t>(__builtin_ctz(found));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8)
      if (const std::uint64_t special = special_bytes<kToml>(bytes + at); special != 0)
        return at + static_cast<std::size_t>(std::countr_zero(special)) / 8;
  }
  while (at < size && plain_byte<kToml>(bytes[at])) ++at;
  return at;
}

// A JSON string, or with `kToml` a TOML basic string: the same escapes, DEL escaped too and
// the hex digits of \u escapes in capitals. Runs of bytes written as they are go out whole,
// each with the escape that ends it.
template <bool kToml> bool append_quoted(std::string& out, std::string_view text) {
  static constexpr const char* kHex = kToml ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.reserve(out.size() + size + 2);
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = next_special<kToml>(bytes, 0, size); i < size; i = next_special<kToml>(bytes, i, size)) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(bytes + i, size - i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    plain = ++i;
    char escape[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t length = 2;
    switch (c) {
      case '"': escape[1] = '"'; break;
      case '\\': escape[1] = '\\'; break;
      case '\b': escape[1] = 'b'; break;
      case '\f': escape[1] = 'f'; break;
      case '\n': escape[1] = 'n'; break;
      case '\r': escape[1] = 'r'; break;
      case '\t': escape[1] = 't'; break;
      default:
        escape[1] = 'u', escape[2] = '0', escape[3] = '0', escape[4] = kHex[c >> 4], escape[5] = kHex[c & 15];
        length = 6;
    }
    out.append(escape, length);
  }
  out.append(text.data() + plain, size - plain);
  out.push_back('"');
  return true;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) { return append_quoted<false>(out, text); }

bool is_plain(std::string_view text) {
  return next_special<false>(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size()) == text.size();
}

void append_mended_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  if (append_string(out, text)) return;
  out.resize(start);
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool append_toml_string(std::string& out, std::string_view text) { return append_quoted<true>(out, text); }

bool nests_within(std::string_view text, int most) {
  int open = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++open > most) return false;
    } else if (c == ']' || c == '}') {
      --open;
    }
  }
  return true;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at `at` (which points at the backslash), or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_digit(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The code point of the escape at `at` and the escape's length, surrogate pairs joined; a
// lone surrogate or a bad escape gives no length.
std::pair<std::uint32_t, std::size_t> escape_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return {0, 0};
  switch (text[at + 1]) {
    case '"': return {'"', 2};
    case '\\': return {'\\', 2};
    case '/': return {'/', 2};
    case 'b': return {'\b', 2};
    case 'f': return {'\f', 2};
    case 'n': return {'\n', 2};
    case 'r': return {'\r', 2};
    case 't': return {'\t', 2};
    case 'u': break;
    default: return {0, 0};
  }
  const long unit = escaped_unit(text, at);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return {0, 0};
  if (unit < 0xD800 || unit > 0xDBFF) return {static_cast<std::uint32_t>(unit), 6};
  const long low = escaped_unit(text, at + 6);
  if (low < 0xDC00 || low > 0xDFFF) return {0, 0};
  return {0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00), 12};
}

// Whether the content of a JSON string (between its quotes) is well-formed.
bool well_formed(std::string_view content) {
  for (std::size_t i = 0; i < content.size();) {
    const auto byte = static_cast<unsigned char>(content[i]);
    if (byte < 0x20) return false;
    if (byte == '\\') {
      const auto [code, length] = escape_at(content, i);
      if (length == 0) return false;
      i += length;
    } else if (byte >= 0x80) {
      const std::size_t length = utf8_sequence(reinterpret_cast<const unsigned char*>(content.data()) + i, content.size() - i);
      if (length == 0) return false;
      i += length;
    } else {
      ++i;
    }
  }
  return true;
}

// Unescapes well-formed string content in place from `begin` to `end`: no escape is shorter
// than what it stands for, so writing never passes reading. The end of what was written.
std::size_t unescape_over(std::string& text, std::size_t begin, std::size_t end) {
  std::size_t out = begin;
  for (std::size_t i = begin; i < end;) {
    const char* slash = static_cast<const char*>(std::memchr(text.data() + i, '\\', end - i));
    const std::size_t plain_end = slash ? static_cast<std::size_t>(slash - text.data()) : end;
    if (out != i) std::memmove(text.data() + out, text.data() + i, plain_end - i);
    out += plain_end - i;
    i = plain_end;
    if (i == end) break;
    const auto [code, length] = escape_at(std::string_view(text.data(), end), i);
    i += length;
    if (code < 0x80) {
      text[out++] = static_cast<char>(code);
    } else if (code < 0x800) {
      text[out++] = static_cast<char>(0xC0 | (code >> 6));
      text[out++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text[out++] = static_cast<char>(0xE0 | (code >> 12));
      text[out++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text[out++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text[out++] = static_cast<char>(0xF0 | (code >> 18));
      text[out++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text[out++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text[out++] = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::optional<Lifted> lift_longest_string(std::string& text, std::size_t at_least) {
  // Strings are found by their quotes, which outside strings only delimit them; a string
  // followed by a colon is a key.
  std::size_t values = 0, ordinal = 0, begin = 0, end = 0;
  bool found = false;
  const char* data = text.data();
  for (std::size_t i = 0; i < text.size();) {
    const char* quote = static_cast<const char*>(std::memchr(data + i, '"', text.size() - i));
    if (!quote) break;
    const std::size_t open = static_cast<std::size_t>(quote - data) + 1;
    std::size_t close = open;
    for (;;) {
      const char* next = static_cast<const char*>(std::memchr(data + close, '"', text.size() - close));
      if (!next) return std::nullopt;  // unterminated: left to the parser to refuse
      close = static_cast<std::size_t>(next - data);
      std::size_t slashes = 0;
      while (close - slashes > open && data[close - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
      ++close;
    }
    std::size_t after = close + 1;
    while (after < text.size() && (data[after] == ' ' || data[after] == '\t' || data[after] == '\n' || data[after] == '\r'))
      ++after;
    if (after >= text.size() || data[after] != ':') {
      if (close - open >= at_least && (!found || close - open > end - begin)) {
        found = true;
        ordinal = values, begin = open, end = close;
      }
      ++values;
    }
    i = close + 1;
  }
  if (!found || !well_formed(std::string_view(text).substr(begin, end - begin))) return std::nullopt;
  Lifted lifted;
  lifted.ordinal = ordinal;
  lifted.rest.reserve(text.size() - (end - begin));
  lifted.rest.append(text, 0, begin);
  lifted.rest.append(text, end, std::string::npos);
  const std::size_t written = unescape_over(text, begin, end);
  std::memmove(text.data(), text.data() + begin, written - begin);
  text.resize(written - begin);
  lifted.value = std::move(text);
  text.clear();
  return lifted;
}

}  // namespace pemrik_core::json_text
