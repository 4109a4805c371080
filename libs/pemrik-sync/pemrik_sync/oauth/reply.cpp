/*
 * Turns the text of OAuth replies into values or one-line errors, and makes the PKCE pair of a
 * sign-in. A token reply is parsed and then read field by field; the first field that does not fit
 * ends the reading, and the caller's unreadable makes the error. Failed replies and ID tokens are
 * read leniently instead: what cannot be parsed or found falls back to the body text or to
 * nothing. The functions share no state.
 */
#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/base64url.hpp"
#include "pemrik_sync/chatgpt/random_token.hpp"

#include "pemrik_core/hash.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/net/http.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::oauth {
namespace {

using nlohmann::json;

constexpr std::size_t kErrorTextLimit = 300;

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Missing and null both give an empty optional; another type is an error, so a number is not
// quietly read as absent.
Result<std::optional<std::string>> optional_text(const json& object, const char* key, Unreadable unreadable) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return fail(unreadable(fmt::format("invalid type: {}, expected a string", kind_of(*found))));
  return found->get<std::string>();
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size() && count < limit) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, so the text must be valid UTF-8: 0xC3 counts 2 bytes,
    // 0xE2 counts 3 and 0xF0 counts 4. The min below keeps a sequence cut off at the end from
    // running past the text.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    i = std::min(text.size(), i + length);
    ++count;
  }
  return std::string(text.substr(0, i));
}

Result<TokenResponse> read_token_response(std::string_view body, Unreadable unreadable) {
  auto parsed = answer::parse(body);
  if (!parsed) return fail(unreadable("the answer isn't JSON"));
  const json value = std::move(*parsed);
  if (!value.is_object()) {
    return fail(unreadable(fmt::format("invalid type: {}, expected struct TokenResponse", kind_of(value))));
  }
  TokenResponse out;
  // A null access_token is reported as a wrong type, not as missing, unlike the optional fields
  // below.
  const auto access = value.find("access_token");
  if (access == value.end()) return fail(unreadable("missing field `access_token`"));
  if (!access->is_string()) {
    return fail(unreadable(fmt::format("invalid type: {}, expected a string", kind_of(*access))));
  }
  out.access_token = access->get<std::string>();
  if (const auto expires = value.find("expires_in"); expires != value.end() && !expires->is_null()) {
    // The JSON parser stores 3600 as unsigned, but a value held as signed is accepted too when it
    // is not negative; -1 and 3600.0 are refused.
    if (!expires->is_number_unsigned() && !(expires->is_number_integer() && expires->get<std::int64_t>() >= 0)) {
      return fail(unreadable(fmt::format("invalid type: {}, expected u64", kind_of(*expires))));
    }
    out.expires_in = expires->get<std::uint64_t>();
  }
  for (auto [key, slot] : {std::pair{"refresh_token", &out.refresh_token}, std::pair{"scope", &out.scope},
                           std::pair{"id_token", &out.id_token}}) {
    auto text = optional_text(value, key, unreadable);
    if (!text) return fail(text.error());
    *slot = std::move(*text);
  }
  return out;
}

std::string error_text(std::uint16_t status, std::string_view body) {
  const std::string text = pemrik_core::unicode::valid_utf8(body);
  std::string detail = text;
  // Text that is not JSON becomes null here, so the detail stays the body.
  const json value = answer::parse(text).value_or(json());
  if (value.is_object()) {
    if (const auto error = value.find("error"); error != value.end()) {
      if (error->is_string()) {
        std::string description;
        if (const auto found = value.find("error_description"); found != value.end() && found->is_string()) {
          description = found->get<std::string>();
        }
        // "invalid_grant" with the description "Expired" gives "invalid_grant Expired"; without a
        // description the trim takes off the joining space.
        detail = std::string(pemrik_core::unicode::trim(error->get<std::string>() + " " + description));
      } else if (error->is_object()) {
        const auto message = error->find("message");
        detail = message != error->end() && message->is_string() ? message->get<std::string>() : std::string();
      } else {
        // Once error is there, a top-level message is not looked at, and an error that is neither
        // text nor object leaves the detail empty.
        detail.clear();
      }
    } else if (const auto message = value.find("message"); message != value.end() && message->is_string()) {
      detail = message->get<std::string>();
    }
  }
  return first_characters(fmt::format("{}: {}", pemrik_core::net::status_text(status), detail), kErrorTextLimit);
}

std::optional<std::string> email_from_id_token(std::string_view id_token) {
  const auto dot = id_token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The claims are the second of the dot-separated parts; with no second dot, the rest of the text
  // is taken.
  std::string_view payload = id_token.substr(dot + 1);
  if (const auto end = payload.find('.'); end != std::string_view::npos) payload = payload.substr(0, end);
  while (payload.ends_with('=')) payload.remove_suffix(1);
  const auto bytes = base64url::decode(payload);
  if (!bytes) return std::nullopt;
  const json claims = answer::parse(*bytes).value_or(json());
  if (!claims.is_object()) return std::nullopt;
  const auto email = claims.find("email");
  if (email == claims.end() || !email->is_string()) return std::nullopt;
  return pemrik_core::unicode::lower(pemrik_core::unicode::valid_utf8(email->get<std::string>()));
}

std::string challenge_of(std::string_view verifier) {
  return base64url::encode(pemrik_core::hash::sha256(verifier));
}

Pkce pkce() {
  Pkce out;
  out.verifier = chatgpt::random_token(32);
  // Hashed from the verifier's text, not from the random bytes behind it, since the server later
  // repeats the hash on the text it is sent.
  out.challenge = challenge_of(out.verifier);
  return out;
}

}  // namespace pemrik_sync::oauth
