/*
 * Decodes form values and puts the HTTP layer's address type behind functions that take plain
 * text. Each address function parses its text afresh and keeps nothing between calls.
 * unsafe_for_secrets() only words the refusal, so a caller has to ask safe_for_secrets() first.
 */
#include "pemrik_sync/url.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>

namespace pemrik_sync::url {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // Both digits were checked above, so -1 never enters the sum: %2B gives 2 * 16 + 11 = 43, a
      // plus sign that is not turned into a space.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Checked once all bytes are joined, because one character may span several escapes, as in
  // %C3%A9.
  return pemrik_core::unicode::valid_utf8(bytes);
}

bool safe_for_secrets(std::string_view address) {
  const auto parsed = pemrik_core::net::Url::parse(address);
  return parsed && pemrik_core::net::may_receive_secret(*parsed);
}

std::string unsafe_for_secrets(std::string_view address) {
  return fmt::format("Pemrik sends sign-ins only over https, or to this computer, and {} is neither",
                     pemrik_core::error::quote(address));
}

std::optional<std::string> with_query(std::string_view address,
                                      const std::vector<std::pair<std::string, std::string>>& query) {
  auto url = pemrik_core::net::Url::parse(address);
  if (!url) return std::nullopt;
  for (const auto& [name, value] : query) {
    // One pair that cannot be appended drops the whole result, so no caller sees a partial query.
    if (!url->append_query(name, value)) return std::nullopt;
  }
  return url->text();
}

}  // namespace pemrik_sync::url
