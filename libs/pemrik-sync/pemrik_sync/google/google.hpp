// The one authenticated REST client of one Google account: every request to Gmail, Drive,
// Calendar, People and YouTube goes through it. It turns the account's refresh token into
// access tokens shared by all concurrent requests of the account, renews once on 401, waits
// and repeats on overload, and tells every other failure in one sentence. The Google account
// sync builds one per run; the live Gmail and Drive sources keep one per account.
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/net/http.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::google {

// Waits for the time given, or until the stop is requested.
using Sleeper = std::function<void(std::chrono::milliseconds, std::stop_token)>;
void sleep_for(std::chrono::milliseconds wait, std::stop_token stop);

// The access token and when it stops being used, held across a refresh so that a burst of
// requests that finds none causes one refresh.
struct TokenCache {
  std::mutex lock;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> token;
};

using Query = std::vector<std::pair<std::string, std::string>>;

// Takes each piece of a successful reply's body as it arrives; an error it returns ends the
// request with that error.
using BodySink = std::function<pemrik_core::Status(std::string_view piece)>;

// The most a request may take in before it fails, unless its caller says otherwise.
inline constexpr std::uint64_t kDefaultBodyLimit = std::uint64_t{64} << 20;

struct Google {
  Endpoints endpoints;
  std::string client_id;
  std::string client_secret;
  std::string refresh_token;  // as stored; never replaced here
  pemrik_core::net::Client http;
  std::shared_ptr<TokenCache> token_cache = std::make_shared<TokenCache>();
  // Read before each request, in every wait and during transfers.
  std::stop_token stop;
  Sleeper sleep = sleep_for;

  // GET of the address with the query pairs appended, form-encoded, in order: the successful
  // reply (200 to 299) with its body.
  Result<pemrik_core::net::Response> send(std::string_view address, const Query& query,
                                          std::uint64_t body_limit = kDefaultBodyLimit) const;
  // `send`, the body read as JSON (an unreadable one: "Google sent an answer Pemrik couldn't read").
  Result<nlohmann::json> get_json(std::string_view address, const Query& query) const;
  // `send`, the body as bytes; a body past `limit` bytes fails without being read further.
  Result<std::string> get_bytes(std::string_view address, const Query& query,
                                std::uint64_t limit = kDefaultBodyLimit) const;
  // `send` with the body of the successful reply handed to `sink` as it arrives instead of
  // collected (a failed reply's body is still read for its error): the bytes taken. A body past
  // `limit` bytes fails with a too-large `Network` error. Only replies that handed the sink
  // nothing are tried again.
  Result<std::uint64_t> stream(std::string_view address, const Query& query, std::uint64_t limit,
                               const BodySink& sink) const;
  // An access token: the cached one while it lasts (unless `force`), else a fresh one.
  Result<std::string> token(bool force) const;
};

// The OAuth client of the program for Google: the settings' own `[google]` table as stored,
// else the built-in pair when neither half is blank after trimming.
std::optional<pemrik_core::config::GoogleApp> google_app(const pemrik_core::config::Config& settings);
std::optional<pemrik_core::config::GoogleApp> google_app(const pemrik_core::config::Config& settings,
                                                         std::optional<pemrik_core::config::GoogleApp> built_in);

// The client of one connected account: the OAuth client from the settings (else
// `NoGoogleApp`), the refresh token stored for the account (none: `SignInExpired`), the
// builder's addresses and HTTP client, and an empty token cache.
Result<Google> account_client(const pemrik_core::config::Config& settings, const Endpoints& endpoints,
                              const pemrik_secrets::SecretStore& store, std::string_view account,
                              const pemrik_core::net::Client& http, std::stop_token stop);

// An id as one path segment: every byte but letters, digits and "-._~" written %XX. An empty
// id, "." and ".." are refused with "{what} \"{id}\" can't be asked for".
Result<std::string> id_segment(std::string_view id, std::string_view what);

// A network failure as a Google one, or `Stopped` when the stop ended it.
Error network(const pemrik_core::Error& failure);

}  // namespace pemrik_sync::google

namespace pemrik_sync::oauth {

// The refresh exchange of a Google client: a fresh access token for the stored refresh
// token. A revoked or expired grant is `SignInExpired`.
struct Refreshed {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
};
Result<Refreshed> refresh(const pemrik_core::net::Client& http, std::string_view token_address,
                          std::string_view client_id, std::string_view client_secret,
                          std::string_view refresh_token, std::stop_token stop);

// POSTs the fields as a form to a token endpoint, refusing an address a secret may not go to.
Result<pemrik_core::net::Response> post_form(const pemrik_core::net::Client& http, std::string_view address,
                                             const std::vector<std::pair<std::string, std::string>>& fields,
                                             std::stop_token stop);

// `error_text` of a failed Google reply.
std::string google_error(const pemrik_core::net::Response& reply);
// A Google answer that doesn't decode or isn't of the shape asked for: "Google sent an answer
// Pemrik couldn't read", whatever the decoder's words (`why`, never shown).
Error google_undecodable(std::string why);

}  // namespace pemrik_sync::oauth
