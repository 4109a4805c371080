// The Spotify Web API client of one connected account for one sync run: access tokens from
// the account's refresh token (a public client, no secret; a rotated refresh token is kept in
// the secret store while the account is still connected), one-time refresh after a 401,
// retries for overload, and a stop that ends every later request of the run once Spotify
// asks for a long wait. The Spotify sync session sends every request through it.
#pragma once

#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/net/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::spotify {

using Query = std::vector<std::pair<std::string, std::string>>;

// The token state: the refresh token last accepted and the cached access token.
struct Auth {
  std::string refresh_token;
  std::optional<std::string> access_token;
  std::chrono::steady_clock::time_point expires{};
};

struct Spotify {
  std::string api;
  std::string token_url;
  std::string client_id;
  std::string account;
  std::string key;  // "spotify:{account lower-cased}"
  pemrik_core::net::Client http;
  const pemrik_secrets::SecretStore* secrets = nullptr;
  const pemrik_core::Drive* drive = nullptr;
  // Read before each request and in every wait.
  std::stop_token run_stop;
  google::Sleeper sleep = google::sleep_for;
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

  static Spotify make(pemrik_core::net::Client http, const Endpoints& endpoints, std::string client_id,
                      const pemrik_secrets::SecretStore& secrets, const pemrik_core::Drive& drive, std::string account,
                      std::string refresh_token);

  // An access token: the cached one while it lasts (unless `force`), else a refreshed one.
  Result<std::string> token(bool force) const;
  // One GET with the bearer token, the answer as JSON (null for an empty body).
  Result<nlohmann::json> get(std::string_view address, const Query& query = {}) const;
  // Every item of a paged list ("items" of the answer, or of its member `key`), following
  // "next" only under `api` and until 50,000 items; `cut` (when given) says whether the list
  // went on past them. A page that is not such a list fails ("Spotify sent an answer Pemrik
  // couldn't read"), and so does a "next" that leads back to a page already read.
  Result<std::vector<nlohmann::json>> pages(std::string_view address, const Query& query,
                                            std::optional<std::string_view> key = {}, bool* cut = nullptr) const;
  // Stores a refresh token Spotify rotated, only while the account is connected.
  Status keep_refresh_token(std::string_view token) const;

  // The refresh token as it stands now (rotated ones included).
  std::string refresh_token() const;
  // The sentence every request of the run ends with once set; empty while unset.
  std::string stop() const;

private:
  struct Shared {
    std::mutex auth_lock;
    Auth auth;
    std::mutex stop_lock;
    std::string stop;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A Retry-After value as whole seconds: printable ASCII, trimmed, digits with at most one
// leading "+"; anything else is nothing.
std::optional<std::uint64_t> retry_after(std::string_view value);
// A transport failure as "couldn't reach Spotify: {}", or `Stopped`.
Error unreachable(const pemrik_core::Error& failure);
// The string at the JSON pointer with its white-space runs made single blanks and trimmed.
std::string text(const nlohmann::json& value, std::string_view pointer);

}  // namespace pemrik_sync::spotify
