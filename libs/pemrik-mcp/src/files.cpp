/*
 * Turns the base64 text of an added file into its bytes. decode_base64 drops outer white space, a
 * data URL head, inner white space and trailing "=" signs, then tries the rest against the
 * standard alphabet and, if that fails, the URL-safe one. Both tries run the same strict decode,
 * driven by a 256-entry table in which -1 marks a character outside the alphabet.
 */
#include "pemrik_mcp/files.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>

namespace pemrik_mcp::files {
namespace {

// The length in bytes of a Unicode White_Space character at the start of the text, or 0.
std::size_t white_space_at(std::string_view text) {
  // Reading past the end gives 0, which matches no byte tested below, so a sequence cut off by the
  // end of the text isn't taken for white space.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned first = byte(0);
  if ((first >= 0x09 && first <= 0x0D) || first == 0x20) return 1;
  if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (first == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF))
    return 3;
  if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    if (auto n = white_space_at(text)) text.remove_prefix(n);
    else break;
  }
  // Trailing white space: check the last one to three bytes.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    // The match must fill the whole suffix: for a text ending in C2 A0, n = 1 sees a lone A0 and
    // fails, and n = 2 removes both bytes.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
      if (white_space_at(text.substr(text.size() - n)) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
  }
  return text;
}

using Alphabet = std::array<std::int8_t, 256>;

Alphabet alphabet(char plus, char slash) {
  Alphabet values;
  values.fill(-1);
  const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < letters.size(); ++i) values[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
  values[static_cast<unsigned char>(plus)] = 62;
  values[static_cast<unsigned char>(slash)] = 63;
  return values;
}

// Strict decoding without padding: the fault's description on failure.
std::expected<std::string, std::string> decode(std::string_view text, const Alphabet& values) {
  // Four characters make three bytes, and two or three left over make one or two. A single one
  // left over holds 6 bits, less than a byte.
  if (text.size() % 4 == 1) return std::unexpected(std::string("the length can't be that of base64 text"));
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto value = values[static_cast<unsigned char>(text[i])];
    if (value < 0)
      return std::unexpected(fmt::format("a character that isn't base64 at position {}", i));
    // Older bits fall off the top of the word unharmed: at most the lowest 12 are still to be
    // used.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // "QQ" gives the byte 0x41 and four zero bits, so it passes; "QR" leaves 0001 and is refused.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0)
    return std::unexpected(fmt::format("stray bits in the last character, at position {}", text.size() - 1));
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  text = trim(text);
  if (text.starts_with("data:")) {
    const auto comma = text.find(',');
    // Without a comma just the five characters of "data:" go.
    text.remove_prefix(comma == std::string_view::npos ? 5 : comma + 1);
  }
  std::string compact;
  compact.reserve(text.size());
  while (!text.empty()) {
    if (auto n = white_space_at(text)) {
      text.remove_prefix(n);
      continue;
    }
    compact.push_back(text.front());
    text.remove_prefix(1);
  }
  while (!compact.empty() && compact.back() == '=') compact.pop_back();
  static const Alphabet standard = alphabet('+', '/');
  static const Alphabet url_safe = alphabet('-', '_');
  // Text without any of the four special characters reads the same in both alphabets; text that
  // mixes them, such as "+_", fails both tries.
  if (auto bytes = decode(compact, standard)) return bytes;
  auto bytes = decode(compact, url_safe);
  if (bytes) return bytes;
  return std::unexpected(fmt::format("the base64 content couldn't be read ({}); nothing was saved", bytes.error()));
}

}  // namespace pemrik_mcp::files
