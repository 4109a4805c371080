// Web addresses as the sync engine needs them: read with libcurl's URL parser (the one that
// later connects), compared by origin, extended with form-encoded query pairs, and checked
// before a token, secret or cookie is sent to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::url {

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // ASCII lower case
  std::uint32_t port = 0;  // the scheme's default when the address names none
  std::string path;    // "/" at least, dot segments resolved
  std::optional<std::string> query;  // raw, without "?"
};

// The parts of an absolute address, or nothing when libcurl does not read it.
std::optional<Parts> parse(std::string_view address);
// libcurl's reason for refusing an address, or nothing when it reads.
std::optional<std::string> refusal(std::string_view address);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are, a space as "+",
// every other byte as %XX.
std::string form_encode(std::string_view text);
std::string form_encode(const Pairs& pairs);
// The form decoding of one name or value: "+" is a space, %XX escapes are read, anything
// else is kept; bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);
// The address with the pairs appended to its query (after "&" when it already has one).
std::string with_query(std::string_view address, const Pairs& pairs);

// Whether a credential may travel to the address: https anywhere, plain http only to this
// computer (127.0.0.0/8, ::1, localhost), so a token never crosses a network in the clear.
bool safe_for_secrets(std::string_view address);
// The sentence that refuses it.
std::string unsafe_for_secrets(std::string_view address);

}  // namespace pemrik_sync::url
