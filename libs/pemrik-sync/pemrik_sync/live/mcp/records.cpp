/*
 * Turns sign-in records into compact JSON and back, and picks the needed members out of discovery
 * and token answers. Reading text goes through object_of and then the member helpers, so text that
 * doesn't parse, isn't an object or lacks a needed string ends as none, not as an error.
 * Tokens::load keeps two cases apart: a failing store is an error, while a missing or unreadable
 * item is a success that holds no tokens. No state is kept here; the caller passes in the store
 * and, for most uses, the time.
 */
#include "pemrik_sync/live/mcp/records.hpp"

#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

namespace pemrik_sync::live::mcp::client {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would make
// dump throw. ordered_json keeps members in the order they were assigned, so that order decides
// the stored text.
std::string compact(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A required string member, or none.
std::optional<std::string> required(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An optional string member: absent or null is none; another type makes the record unreadable.
bool optional_string(const json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

std::optional<json> object_of(std::string_view text) {
  auto parsed = pemrik_core::strict_json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// A JSON integer that fits a signed 64-bit number.
std::optional<std::int64_t> signed_integer(const json& value) {
  // This test must come first: is_number_integer is true for unsigned values too, and reading
  // 9223372036854775808 as signed would wrap to a negative number. Here it is over the maximum and
  // gives none.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  // Negative integers arrive here. A fraction is not an integer to the library, so even 3600.0
  // gives none.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string to_text(const Tokens& tokens) {
  ordered_json out;
  out["server"] = tokens.server;
  out["token_endpoint"] = tokens.token_endpoint;
  out["client_id"] = tokens.client_id;
  if (tokens.client_secret) out["client_secret"] = *tokens.client_secret;
  out["access_token"] = tokens.access_token;
  if (tokens.refresh_token) out["refresh_token"] = *tokens.refresh_token;
  out["expires_at"] = tokens.expires_at;
  if (tokens.workspace) out["workspace"] = *tokens.workspace;
  return compact(out);
}

std::optional<Tokens> tokens_from_text(std::string_view text) {
  const auto object = object_of(text);
  if (!object) return std::nullopt;
  Tokens tokens;
  auto server = required(*object, "server");
  auto endpoint = required(*object, "token_endpoint");
  auto client_id = required(*object, "client_id");
  auto access = required(*object, "access_token");
  // All four are checked before any is dereferenced; one missing or non-string member rejects the
  // whole record.
  if (!server || !endpoint || !client_id || !access) return std::nullopt;
  tokens.server = std::move(*server);
  tokens.token_endpoint = std::move(*endpoint);
  tokens.client_id = std::move(*client_id);
  tokens.access_token = std::move(*access);
  if (!optional_string(*object, "client_secret", tokens.client_secret) ||
      !optional_string(*object, "refresh_token", tokens.refresh_token) ||
      !optional_string(*object, "workspace", tokens.workspace))
    return std::nullopt;
  // Stricter than the optional strings: a missing expires_at keeps the default 0, but null, a
  // fraction or a string makes the record unreadable.
  if (const auto found = object->find("expires_at"); found != object->end()) {
    const auto number = signed_integer(*found);
    if (!number) return std::nullopt;
    tokens.expires_at = *number;
  }
  return tokens;
}

Result<std::optional<Tokens>> Tokens::load(const pemrik_secrets::SecretStore& store, std::string_view key) {
  auto item = store.get(key);
  if (!item) return fail(item.error());
  // The outer result is the store's success, the inner none says there is no such item.
  if (!*item) return std::optional<Tokens>();
  return tokens_from_text(**item);
}

Status Tokens::save(const pemrik_secrets::SecretStore& store, std::string_view key) const {
  return store.set(key, to_text(*this));
}

std::string to_text(const Registration& registration) {
  ordered_json out;
  out["client_id"] = registration.client_id;
  // The null written for a missing secret is read back by optional_string as absent, so a record
  // survives the round trip unchanged.
  out["client_secret"] = registration.client_secret ? ordered_json(*registration.client_secret) : ordered_json();
  out["redirect_uri"] = registration.redirect_uri;
  return compact(out);
}

std::optional<Registration> registration_from_text(std::string_view text) {
  const auto object = object_of(text);
  if (!object) return std::nullopt;
  auto client_id = required(*object, "client_id");
  auto redirect = required(*object, "redirect_uri");
  if (!client_id || !redirect) return std::nullopt;
  Registration registration{std::move(*client_id), std::nullopt, std::move(*redirect)};
  if (!optional_string(*object, "client_secret", registration.client_secret)) return std::nullopt;
  return registration;
}

std::string registration_key(std::string_view server) { return "mcp-client:" + std::string(server); }

std::optional<AuthServer> auth_server_from(const json& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  auto authorization = required(metadata, "authorization_endpoint");
  auto token = required(metadata, "token_endpoint");
  if (!authorization || !token) return std::nullopt;
  AuthServer server{std::move(*authorization), std::move(*token), std::nullopt};
  // A registration endpoint of another type counts as absent and doesn't reject the metadata,
  // unlike the two endpoints above.
  if (auto found = required(metadata, "registration_endpoint")) server.registration_endpoint = std::move(*found);
  return server;
}

std::optional<Granted> Granted::from_answer(const json& answer, std::int64_t now) {
  if (!answer.is_object()) return std::nullopt;
  const json* source = nullptr;
  // A string token at the top wins even when "authed_user" is there too.
  if (const auto top = answer.find("access_token"); top != answer.end() && top->is_string()) {
    source = &answer;
  } else if (const auto user = answer.find("authed_user"); user != answer.end() && user->is_object()) {
    source = &*user;
  } else {
    return std::nullopt;
  }
  auto access = required(*source, "access_token");
  if (!access) return std::nullopt;
  // The refresh token and lifetime come from the same object as the access token, so a top-level
  // token is never paired with the user's refresh token.
  Granted granted{std::move(*access), required(*source, "refresh_token"), 0};
  if (const auto lifetime = source->find("expires_in"); lifetime != source->end()) {
    // With now at 1000 and an "expires_in" of 3600 the token ends at 4600.
    if (const auto seconds = signed_integer(*lifetime)) granted.expires_at = now + *seconds;
  }
  return granted;
}

std::optional<Granted> Granted::from_answer(const json& answer) { return from_answer(answer, unix_now()); }

}  // namespace pemrik_sync::live::mcp::client
