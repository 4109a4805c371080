#include "pemrik_core/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Whether all eight bytes are written as they are: ASCII from U+0020, neither quote nor
// backslash, and for TOML not DEL.
template <bool kToml> bool plain_word(const unsigned char* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  const std::uint64_t control = (v - 0x20 * kOnes) & ~v & kHighs;
  std::uint64_t special = (v & kHighs) | control | has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes));
  if constexpr (kToml) special |= has_zero(v ^ (0x7F * kOnes));
  return special == 0;
}

// A JSON string, or with `kToml` a TOML basic string: the same escapes, DEL escaped too and
// the hex digits of \u escapes in capitals.
template <bool kToml> bool append_quoted(std::string& out, std::string_view text) {
  static constexpr const char* kHex = kToml ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < size;) {
    // Long runs of plain text are passed over eight bytes at a time.
    while (i + 8 <= size && plain_word<kToml>(bytes + i)) i += 8;
    if (i >= size) break;
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && !(kToml && c == 0x7F)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(bytes + i, size - i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    plain = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.substr(plain));
  out.push_back('"');
  return true;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) { return append_quoted<false>(out, text); }

bool is_plain(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8)
    if (!plain_word<false>(bytes + i)) return false;
  for (; i < text.size(); ++i)
    if (bytes[i] < 0x20 || bytes[i] >= 0x80 || bytes[i] == '"' || bytes[i] == '\\') return false;
  return true;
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
