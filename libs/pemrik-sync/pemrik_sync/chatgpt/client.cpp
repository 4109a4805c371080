/*
 * Talks to the OpenAI account and model endpoints on behalf of the one ChatGPT sign-in kept in the
 * secret store. Access tokens come from the stored record while they last; after that the refresh
 * token is exchanged, and the new grant is saved before its access token is handed out. The record
 * is loaded anew on each call rather than cached here, because other callers and processes may
 * change it. Service refusals are condensed by error_text, and the token path searches that text
 * to tell a dead grant from a passing failure.
 */
#include "pemrik_sync/chatgpt/client.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <condition_variable>
#include <limits>
#include <mutex>

namespace pemrik_sync::chatgpt {
namespace {

namespace net = pemrik_core::net;
using json = nlohmann::json;

constexpr std::string_view kNoPlan =
    "your ChatGPT account didn't allow using its plan here \u2014 choose Allow plan use in Settings, or use an "
    "Anthropic key";
// What the token endpoint says when it refuses a refresh token for good, looked for in this order.
constexpr std::string_view kRefusals[] = {"invalid_grant",         "invalid_refresh_token",     "token_expired",
                                          "refresh_token_expired", "refresh_token_invalidated", "refresh_token_reused"};

// Held while a refresh is decided, sent and saved: one refresh serves every waiting caller of
// the process.
std::mutex& refresh_lock() {
  // A function-local static gives all ChatGpt objects of the process one mutex. With a mutex per
  // object, two objects over the same store could send the same refresh token at once.
  static std::mutex lock;
  return lock;
}

net::Client make_client() {
  net::Settings settings;
  settings.limits.connect = std::chrono::seconds(20);
  settings.limits.between_reads = std::chrono::seconds(60);
  settings.limits.overall = std::chrono::seconds(60);
  return net::Client(settings);
}

// Failures below HTTP, such as an address that doesn't parse or a request that got no answer,
// become Unreachable; an answer with a bad status goes through said instead.
Error network(const pemrik_core::Error& failure) { return error::Unreachable{"OpenAI", failure.message()}; }
// An answer that isn't JSON of the shape asked for; `why` is for the reader of the code only.
Error undecodable(std::string_view /*why*/) { return answer::unreadable("OpenAI"); }
Error said(std::string text) { return error::Said{"OpenAI", std::move(text)}; }

bool ok(int status) { return status >= 200 && status <= 299; }

// Searches the text made by error_text, not the raw body, so a phrase counts only if it falls
// within the characters kept there.
bool refused(std::string_view text) {
  for (const auto phrase : kRefusals)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> words(const std::string& text) { return pemrik_core::unicode::split_white_space(text); }

// A missing key, a null and a value of another type all give nothing, so callers can fall back
// without telling them apart.
std::optional<std::string> string_at(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Whether the remaining time is more than the margin, without overflow for any stored expiry.
bool fresh(const Credentials& record, std::chrono::seconds margin, std::int64_t now) {
  // The subtraction is done in 128 bits because a stored expiry far in the past or future could
  // overflow 64. The comparison is strict: with a margin of 120, 120 seconds left is not fresh and
  // 121 is.
  const auto most = std::numeric_limits<std::int64_t>::max();
  const __int128 wanted = std::min<__int128>(margin.count(), most);
  return static_cast<__int128>(record.expires_at) - now > wanted;
}

// The access token of a usable record still fresh enough; nothing when it needs a refresh.
Result<std::optional<std::string>> usable(const std::optional<Credentials>& record, std::chrono::seconds margin) {
  // There are three outcomes: a failure when refreshing couldn't help (no grant, or no plan
  // scope), a token when it is fresh, and an empty value when a refresh is due. The scope is
  // checked before freshness, so an unexpired token without plan use is refused too.
  if (!record || record->refresh_token.empty()) return fail(error::ChatGptSignedOut{});
  if (std::find(record->scopes.begin(), record->scopes.end(), kPlanScope) == record->scopes.end())
    return fail(said(std::string(kNoPlan)));
  if (fresh(*record, margin, unix_now())) return record->access_token;
  return std::nullopt;
}

// Sleeps unless the stop comes first; whether it slept the whole time.
bool pause(std::chrono::milliseconds length, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  return !wake.wait_for(lock, stop, length, [] { return false; });
}

}  // namespace

// Whole seconds since the epoch, the unit of Credentials::expires_at. It has to be wall-clock
// time, since the expiry is stored and read again by later runs.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The paths are appended with their own slash, so issuer and api must come without a trailing one.
// The same holds for models, which adds its path to api.
Endpoints Endpoints::at(std::string_view issuer, std::string_view api) {
  return {fmt::format("{}/api/accounts/authorize", issuer), fmt::format("{}/api/accounts/oauth/token", issuer),
          std::string(api), fmt::format("{}/.well-known/openid-configuration", issuer)};
}

Endpoints Endpoints::defaults() { return at(PEMRIK_CHATGPT_ISSUER, PEMRIK_CHATGPT_API); }

// Takes the same issuer macro as Endpoints::defaults, so the two defaults agree; a caller of
// with_endpoints has to keep its pair matched itself.
Identity Identity::defaults() {
  return {PEMRIK_CHATGPT_ISSUER, PEMRIK_CHATGPT_REGISTRATION_CLIENT_ID, PEMRIK_CHATGPT_RESOURCE};
}

Result<TokenResponse> read_token_response(std::string_view body) {
  // Unparsable text becomes a JSON null here, so it fails the object check below like any other
  // wrong shape.
  const json value = answer::parse(body).value_or(json());
  if (!value.is_object()) return fail(undecodable("expected struct TokenResponse"));
  TokenResponse out;
  const auto access = value.find("access_token");
  if (access == value.end()) return fail(undecodable("missing field `access_token`"));
  if (!access->is_string()) return fail(undecodable("`access_token` isn't a string"));
  out.access_token = access->get<std::string>();
  if (const auto expires = value.find("expires_in"); expires != value.end() && !expires->is_null()) {
    // JSON integers may be unsigned and exceed the signed range; such a value is refused instead
    // of wrapping to a negative lifetime. Fractions such as 3600.5 are refused as well.
    if (!expires->is_number_integer() ||
        (expires->is_number_unsigned() && expires->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      return fail(undecodable("`expires_in` isn't a 64-bit integer"));
    out.expires_in = expires->get<std::int64_t>();
  }
  // Absent and null both leave the field empty, which access_token_for reads as "keep what is
  // stored". A value of another type fails the whole answer.
  for (auto [key, slot] : {std::pair{"refresh_token", &out.refresh_token}, std::pair{"scope", &out.scope},
                           std::pair{"id_token", &out.id_token}}) {
    const auto found = value.find(key);
    if (found == value.end() || found->is_null()) continue;
    if (!found->is_string()) return fail(undecodable(fmt::format("`{}` isn't a string", key)));
    *slot = found->get<std::string>();
  }
  return out;
}

ChatGpt::ChatGpt(const pemrik_secrets::SecretStore& store) : ChatGpt(store, Endpoints::defaults(), Identity::defaults()) {}

// Only the store's address is kept, so the store must outlive this object.
ChatGpt::ChatGpt(const pemrik_secrets::SecretStore& store, Endpoints endpoints, Identity identity)
    : endpoints_(std::move(endpoints)), store_(&store), http_(make_client()), identity_(std::move(identity)) {}

ChatGpt ChatGpt::with_endpoints(const pemrik_secrets::SecretStore& store, Endpoints endpoints, Identity identity) {
  return ChatGpt(store, std::move(endpoints), std::move(identity));
}

// Returns the answer whatever its status; callers check it with ok. An address that may not
// receive a secret is refused before the request is built, but only when there is a bearer token,
// so discovery isn't held to that rule here.
Result<net::Response> ChatGpt::get(std::string_view address, std::optional<std::string_view> bearer,
                                   std::stop_token stop) const {
  auto target = net::Url::parse(address);
  if (!target) return fail(network(target.error()));
  if (bearer && !net::may_receive_secret(*target))
    return fail(error::Unreachable{"OpenAI", url::unsafe_for_secrets(address)});
  net::Request request(std::move(*target));
  request.headers.push_back({"Accept", "application/json", false});
  if (bearer) request.headers.push_back({"Authorization", fmt::format("Bearer {}", *bearer), true});
  auto answer = http_.send(request, net::Stop{stop, nullptr});
  if (!answer) return fail(network(answer.error()));
  return std::move(*answer);
}

// Posts a form to the token endpoint and sorts the failures for access_token_for: ChatGptExpired
// means that the grant itself was refused, while other errors leave the stored record untouched.
Result<TokenResponse> ChatGpt::token_request(const Pairs& pairs, std::stop_token stop) const {
  auto target = net::Url::parse(endpoints_.token);
  if (!target) return fail(network(target.error()));
  // The form carries grant secrets, so the address is checked before the body is put together.
  if (!net::may_receive_secret(*target))
    return fail(error::Unreachable{"OpenAI", url::unsafe_for_secrets(endpoints_.token)});
  net::Request request(std::move(*target), net::Method::Post);
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
  request.headers.push_back({"Accept", "application/json", false});
  request.body = net::form_body(pairs);
  auto answer = http_.send(request, net::Stop{stop, nullptr});
  if (!answer) return fail(network(answer.error()));
  if (!ok(answer->status)) {
    // A body with the error "invalid_grant" keeps that word in the text, so refused finds it and
    // the result is ChatGptExpired; a plain server error matches no phrase and is reported as
    // said.
    std::string text = error_text(answer->status, answer->body);
    if (refused(text)) return fail(error::ChatGptExpired{});
    return fail(said(std::move(text)));
  }
  return read_token_response(answer->body);
}

// Both addresses are optional in the result: a document without them still succeeds, and the
// caller decides what their absence means.
Result<Discovery> ChatGpt::discover(std::stop_token stop) const {
  auto answer = get(endpoints_.discovery, std::nullopt, stop);
  if (!answer) return fail(answer.error());
  if (!ok(answer->status)) return fail(said(error_text(answer->status, answer->body)));
  const json value = pemrik_sync::answer::parse(answer->body).value_or(json());
  if (!value.is_object()) return fail(undecodable("expected struct Discovery"));
  Discovery out;
  for (auto [key, slot] : {std::pair{"jwks_uri", &out.jwks_uri}, std::pair{"revocation_endpoint", &out.revocation_endpoint}}) {
    const auto found = value.find(key);
    if (found == value.end() || found->is_null()) continue;
    if (!found->is_string()) return fail(undecodable(fmt::format("`{}` isn't a string", key)));
    *slot = found->get<std::string>();
  }
  return out;
}

// Gives an access token with more than the margin left, refreshing if need be. The first look at
// the store takes no lock, so callers with a fresh token don't wait behind a refresh in progress.
// The second look, under the lock, keeps those who did wait from refreshing again.
Result<std::string> ChatGpt::access_token_for(std::chrono::seconds margin, std::stop_token stop) const {
  auto first = load(*store_);
  if (!first) return fail(first.error());
  auto quick = usable(*first, margin);
  if (!quick) return fail(quick.error());
  if (*quick) return std::move(**quick);

  std::lock_guard hold(refresh_lock());
  // Another caller may have refreshed while this one waited.
  auto current = load(*store_);
  if (!current) return fail(current.error());
  auto again = usable(*current, margin);
  if (!again) return fail(again.error());
  if (*again) return std::move(**again);

  // The record is present here, because usable has already failed for a missing one.
  Credentials record = std::move(**current);
  // Kept apart from the record to compare with the store later: a different stored refresh token
  // means that the refusal concerned an outdated grant.
  const std::string sent = record.refresh_token;
  auto answer = token_request({{"grant_type", "refresh_token"},
                               {"client_id", record.client_id},
                               {"refresh_token", sent},
                               {"resource", identity_.resource}},
                              stop);
  if (!answer) {
    // A network fault or other error says nothing about the grant, so the tokens stay stored and a
    // later call can try again.
    if (!answer.error().is<error::ChatGptExpired>()) return fail(answer.error());
    // A sign-in or another process may have stored a new grant meanwhile: that one is used.
    auto latest = load(*store_);
    if (!latest) return fail(latest.error());
    if (*latest && !(*latest)->refresh_token.empty() && (*latest)->refresh_token != sent)
      return std::move((*latest)->access_token);
    // The store holds no newer grant, so the refused tokens are dropped and later calls don't keep
    // sending them.
    if (auto dropped = drop_tokens(*store_); !dropped) return fail(dropped.error());
    return fail(error::ChatGptExpired{});
  }
  record.access_token = std::move(answer->access_token);
  // The service may replace the refresh token or leave it out; when it is left out, the stored one
  // goes on being used.
  if (answer->refresh_token) record.refresh_token = std::move(*answer->refresh_token);
  if (answer->scope) record.scopes = words(*answer->scope);
  // An answer without a lifetime is counted as one hour.
  record.expires_at = unix_now() + answer->expires_in.value_or(3600);
  // Saved while the lock is still held, so the next waiting caller finds the new grant. A failed
  // save fails the call, as a replaced refresh token would otherwise exist only in this record.
  if (auto saved = save(*store_, record); !saved) return fail(saved.error());
  return std::move(record.access_token);
}

// Revoking at the service is a best effort made first, while the refresh token is still at hand.
// Whether or not it works, the local record is then overwritten, so being offline doesn't keep the
// user signed in.
pemrik_sync::Status ChatGpt::sign_out(std::stop_token stop) const {
  auto record = load(*store_);
  if (!record) return fail(record.error());
  if (!*record) return {};
  const Credentials& old = **record;
  if (!old.refresh_token.empty()) {
    // If discovery fails there is no address to revoke at, and only the local sign-out is done.
    if (auto document = discover(stop)) {
      const std::string address = document->revocation_endpoint.value_or("");
      const std::chrono::milliseconds pauses[] = {waits_.revoke_first, waits_.revoke_second};
      // Up to three attempts; the pause before attempt 1 is revoke_first and before attempt 2
      // revoke_second, with none before attempt 0.
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && !pause(pauses[attempt - 1], stop)) break;
        auto target = net::Url::parse(address);
        // The refresh token goes only where a secret may go; another address is not tried.
        if (target && !net::may_receive_secret(*target)) break;
        if (!target) continue;
        net::Request request(std::move(*target), net::Method::Post);
        request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
        request.body = net::form_body(
            {{"token", old.refresh_token}, {"token_type_hint", "refresh_token"}, {"client_id", old.client_id}});
        // Any answer ends the attempts, whatever its status: revocation never changes the outcome.
        if (http_.send(request, net::Stop{stop, nullptr})) break;
      }
    }
  }
  // Starts from an empty record and carries over only the host id, so a token or scope can't be
  // left behind by being forgotten here.
  Credentials signed_out;
  signed_out.host_id = old.host_id;
  return save(*store_, signed_out);
}

Result<Models> ChatGpt::models(std::stop_token stop) const {
  // The two-minute margin keeps the token from running out during the request: one with 100
  // seconds left is refreshed first.
  auto token = access_token_for(std::chrono::seconds(120), stop);
  if (!token) return fail(token.error());
  auto answer = get(endpoints_.api + "/models", *token, stop);
  if (!answer) return fail(answer.error());
  if (!ok(answer->status)) return fail(said(error_text(answer->status, answer->body)));
  auto listed = read_models(answer->body);
  // Only text that isn't JSON ends up here; JSON without a model list is a success with no models.
  if (!listed) return fail(undecodable("the answer isn't JSON"));
  return std::move(*listed);
}

std::optional<Models> read_models(std::string_view body) {
  auto parsed = answer::parse(body);
  if (!parsed) return std::nullopt;
  const json value = std::move(*parsed);
  Models out;
  if (!value.is_object()) return out;
  // The "models" key wins when both are present, even if its value isn't an array, in which case
  // the result is empty.
  const auto found = value.contains("models") ? value.find("models") : value.find("data");
  if (found == value.end() || !found->is_array()) return out;
  for (const auto& item : *found) {
    if (!item.is_object()) continue;
    // Only a visibility that is a string other than "list" hides an item; without the field, the
    // item is kept.
    if (const auto seen = item.find("visibility"); seen != item.end() && seen->is_string() && *seen != "list") continue;
    // The slug is preferred to the id. An item whose chosen field isn't a string is skipped, so
    // one odd entry doesn't lose the rest.
    const auto id = item.contains("slug") ? item.find("slug") : item.find("id");
    if (id == item.end() || !id->is_string()) continue;
    std::string name = string_at(item, "display_name").value_or(id->get<std::string>());
    out.emplace_back(id->get<std::string>(), std::move(name));
  }
  return out;
}

// Builds one short line from a failed answer: the status, then the error's code and message if the
// body has them, otherwise the body itself. Invalid UTF-8 is repaired first, because the body may
// be anything.
std::string error_text(int status, std::string_view body) {
  const std::string text = pemrik_core::unicode::valid_utf8(body);
  std::string detail = text;
  const json value = answer::parse(text).value_or(json());
  if (value.is_object()) {
    if (const auto error = value.find("error"); error != value.end()) {
      if (error->is_string()) {
        // The OAuth form: error "invalid_grant" with description "Token revoked" gives
        // "invalid_grant Token revoked". Trimming removes the space left when there is no
        // description.
        detail = std::string(pemrik_core::unicode::trim(
            fmt::format("{} {}", error->get<std::string>(), string_at(value, "error_description").value_or(""))));
      } else {
        std::string code, message;
        if (error->is_object()) {
          // The code goes before the message so that a long message can't push it past the cut at
          // 300 characters, where refused would miss it.
          code = string_at(*error, "code").value_or("");
          message = string_at(*error, "message").value_or("");
        }
        detail = std::string(pemrik_core::unicode::trim(fmt::format("{} {}", code, message)));
      }
    }
  }
  return oauth::first_characters(fmt::format("{}: {}", net::status_text(status), detail), 300);
}

// Both the word "model" and one of the phrases are needed: "The model x does not exist" matches,
// while "Account not found" doesn't. Case is ignored.
bool model_unavailable(std::string_view text) {
  const std::string lower = pemrik_core::unicode::lower(text);
  if (lower.find("model") == std::string::npos) return false;
  for (const std::string_view phrase : {"not supported", "unsupported", "does not exist", "not found", "not available"})
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

std::optional<std::string> replacement_model(std::string_view id, const Models& models) {
  const auto dash = id.rfind('-');
  const std::string_view last = dash == std::string_view::npos ? id : id.substr(dash + 1);
  // The last piece counts as a word only if it is all letters, so a version number such as "1"
  // isn't matched as an ending; neither is the empty piece after a trailing dash.
  bool word = !last.empty();
  for (const char32_t c : pemrik_core::unicode::code_points(last))
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) word = false;
  if (word) {
    const std::string ending = fmt::format("-{}", last);
    for (const auto& [other, name] : models)
      if (other != id && std::string_view(other).ends_with(ending)) return other;
  }
  // List order decides here, and nothing is returned when the list is empty or holds only the id
  // itself.
  for (const auto& [other, name] : models)
    if (other != id) return other;
  return std::nullopt;
}

}  // namespace pemrik_sync::chatgpt
