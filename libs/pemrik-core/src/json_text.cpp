#include "pemrik_core/json_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Whether all eight bytes are written as they are: ASCII from U+0020, neither quote nor backslash.
bool plain_word(const unsigned char* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  const std::uint64_t control = (v - 0x20 * kOnes) & ~v & kHighs;
  return ((v & kHighs) | control | has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes))) == 0;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < size;) {
    // Long runs of plain text are passed over eight bytes at a time.
    while (i + 8 <= size && plain_word(bytes + i)) i += 8;
    if (i >= size) break;
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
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

}  // namespace pemrik_core::json_text
