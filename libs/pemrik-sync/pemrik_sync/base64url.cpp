/*
 * Turns bytes into unpadded URL-safe Base64 and back, both directions working from one alphabet so
 * that they can't disagree. Whole groups go through a 24-bit number, and a tail of one or two
 * bytes becomes two or three characters. Decoding is strict: it accepts just the spelling that
 * encode would produce.
 */
#include "pemrik_sync/base64url.hpp"

#include <array>
#include <cstdint>

namespace pemrik_sync::base64url {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The alphabet turned round at compile time: a byte gives its 6-bit value, or -1 when it isn't in
// the alphabet. Indexes must be unsigned, since a plain char above 127 may be negative.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // The exact length, rounded up: 1 byte gives 2 characters, 2 give 3, 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  const std::size_t rest = text.size() % 4;
  // One character over holds 6 bits, too few for a byte.
  if (rest == 1) return std::nullopt;
  const std::size_t whole = text.size() - rest;
  // A tail of 2 characters adds 1 byte and one of 3 adds 2, so 7 characters give 3 + 2 = 5 bytes.
  std::string out(whole / 4 * 3 + (rest == 0 ? 0 : rest - 1), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* to = out.data();
  // Four characters make three bytes. A character outside the alphabet has a negative value,
  // which makes the four values' OR negative.
  for (std::size_t i = 0; i < whole; i += 4, to += 3) {
    const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto n = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    to[0] = static_cast<char>(n >> 16);
    to[1] = static_cast<char>(n >> 8);
    to[2] = static_cast<char>(n);
  }
  if (rest > 0) {
    // The third character is read only when there is one; a zero stands in otherwise.
    const int a = kValues[in[whole]], b = kValues[in[whole + 1]], c = rest == 3 ? kValues[in[whole + 2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    // "Zg" gives 25 and 32, so n is 0x660000 and the byte is 0x66. "Zh" gives 0x661000, whose low
    // 16 bits aren't zero, and is refused.
    const auto n = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6));
    // Leftover bits must be zero, as an encoder leaves them.
    if ((n & (rest == 2 ? 0xFFFFu : 0xFFu)) != 0) return std::nullopt;
    to[0] = static_cast<char>(n >> 16);
    if (rest == 3) to[1] = static_cast<char>(n >> 8);
  }
  return out;
}

}  // namespace pemrik_sync::base64url
