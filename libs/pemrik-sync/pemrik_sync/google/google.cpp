/*
 * Sends a Google account's authenticated requests and obtains the access tokens they need. `send`
 * and `stream` both run through `exchange`, which asks `token` for an access token before each
 * attempt, repeats on overload and sorts the remaining failures into error types. `token`
 * refreshes through `oauth::refresh`, which posts a form without going through `exchange`, so the
 * retry rules don't cover it. Copies of a `Google` share one token cache and its lock.
 */
#include "pemrik_sync/google/google.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>

namespace pemrik_sync::google {
namespace {

namespace net = pemrik_core::net;
using Clock = std::chrono::steady_clock;

// Six attempts leave room for at most five waits: 250, 500, 1000, 2000 and 4000 ms, 7.75 s in all.
// The repeat after a 401 uses up an attempt as well.
constexpr int kAttempts = 6;
constexpr std::chrono::milliseconds kFirstWait{250};
constexpr std::chrono::milliseconds kLongestWait{16'000};
// A token lives this much less than Google says, so it is never used in its last minute.
constexpr std::uint64_t kMargin = 60;
// Used as it stands when the reply names no life: `kMargin` is not taken off again.
constexpr std::uint64_t kUnsaidLife = 3540;
// Longer lives than this are cut, so the expiry stays representable.
constexpr std::uint64_t kLongestLife = std::uint64_t{100} * 365 * 24 * 3600;

bool success(int status) { return status >= 200 && status <= 299; }

// A 403 can mean a refused permission or a spent quota, so its text decides: waiting helps only
// with the quota.
bool overloaded(int status, std::string_view text) {
  if (status == 429 || (status >= 500 && status <= 599)) return true;
  return status == 403 && pemrik_core::unicode::lower(text).find("rate limit") != std::string::npos;
}

}  // namespace

// The predicate stays false, so a spurious wake goes back to waiting and just the timeout or the
// stop ends it. Nothing tells the caller which it was; `exchange` checks the stop itself at the
// top of its loop.
void sleep_for(std::chrono::milliseconds wait, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock hold(lock);
  wake.wait_for(hold, stop, wait, [] { return false; });
}

// A stop is split off first so that a cancelled run isn't told as network trouble. An error of
// another kind keeps its message, with both flags false.
Error network(const pemrik_core::Error& failure) {
  if (const auto* n = failure.get_if<pemrik_core::error::Network>();
      n && n->kind == pemrik_core::error::NetworkFailure::Stopped) {
    return error::Stopped{};
  }
  const auto* n = failure.get_if<pemrik_core::error::Network>();
  return error::Network{failure.message(), n && n->kind == pemrik_core::error::NetworkFailure::TooLarge,
                        n && n->kind == pemrik_core::error::NetworkFailure::TimedOut};
}

Result<std::string> id_segment(std::string_view id, std::string_view what) {
  // An empty id would address the collection instead of one item, and URL parsers resolve "." and
  // ".." as path steps.
  if (id.empty() || id == "." || id == "..") return fail(error::Api{fmt::format("{} \"{}\" can't be asked for", what, id)});
  std::string out;
  // `unsigned char` keeps bytes above 0x7F positive for the hex format: "a/é" becomes
  // "a%2F%C3%A9".
  for (unsigned char c : id) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<std::string> Google::token(bool force) const {
  // Held through the refresh: requests that wait here then find the new token in the cache. A
  // forced call skips the cache, so each one costs a refresh. When the refresh fails, the cached
  // token stays as it was.
  std::lock_guard hold(token_cache->lock);
  if (!force && token_cache->token && token_cache->token->second > Clock::now()) return token_cache->token->first;
  auto fresh = oauth::refresh(http, endpoints.google_token, client_id, client_secret, refresh_token, stop);
  if (!fresh) return fail(fresh.error());
  // The comparison comes before the subtraction because unsigned arithmetic would wrap. A life of
  // 3599 gives 3539; one of 30 gives 0, so the token serves this caller but the next call
  // refreshes.
  const std::uint64_t life =
      std::min(fresh->expires_in ? (*fresh->expires_in > kMargin ? *fresh->expires_in - kMargin : 0) : kUnsaidLife,
               kLongestLife);
  token_cache->token = {fresh->access_token, Clock::now() + std::chrono::seconds(life)};
  return fresh->access_token;
}

namespace {

// Most of a failed streamed reply's body kept for its error text.
constexpr std::size_t kErrorBodyBytes = 64 * 1024;

// The request with every retry: with a sink, the body of a successful reply goes to it as it
// arrives and a failed reply's body is collected for its error text.
Result<net::Response> exchange(const Google& google, std::string_view address, const Query& query,
                               std::uint64_t body_limit, const BodySink* sink) {
  // Checked before a token is fetched, since the request carries the bearer token to this address.
  if (!url::safe_for_secrets(address)) return fail(error::Service{url::unsafe_for_secrets(address)});
  auto target = net::Url::parse(address);
  if (!target) return fail(network(target.error()));
  for (const auto& [name, value] : query) {
    if (auto added = target->append_query(name, value); !added) return fail(network(added.error()));
  }
  bool renewed = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (google.stop.stop_requested()) return fail(error::Stopped{});
    // Asked for in every round, so a token that ran out during a wait is replaced before the next
    // attempt.
    auto access = google.token(false);
    if (!access) return fail(access.error());
    net::Request request(*target);
    request.headers.push_back({"Authorization", "Bearer " + *access, true});
    request.body_limit = body_limit;
    std::string failed_body;
    const net::Sink taker = [&](const net::Response& head, std::string_view piece) -> pemrik_core::Status {
      if (success(head.status)) return (*sink)(piece);
      // The inner `min` keeps the subtraction from wrapping: with 65,000 bytes collected, 536 more
      // are taken, and once 65,536 are held, none. Later pieces are dropped without ending the
      // transfer.
      failed_body.append(piece.substr(0, kErrorBodyBytes - std::min(kErrorBodyBytes, failed_body.size())));
      return {};
    };
    const net::Stop stopped{google.stop, nullptr};
    auto reply = sink ? google.http.stream(request, taker, stopped) : google.http.send(request, stopped);
    // Puts the collected text where a plain `send` has it, so the error handling below serves
    // both.
    if (sink && reply && !success(reply->status)) reply->body = std::move(failed_body);
    // A transport failure is not repeated: a stream may already have given pieces to the sink,
    // which would then get them twice.
    if (!reply) return fail(network(reply.error()));
    const int status = reply->status;
    if (success(status)) return std::move(*reply);
    // One renewal per request. A second 401 means a fresh token was refused too, and it falls
    // through to the `Api` error at the end of the loop.
    if (status == 401 && !renewed) {
      renewed = true;
      if (auto again = google.token(true); !again) return fail(again.error());
      continue;
    }
    const std::string text = oauth::error_text(static_cast<std::uint16_t>(status), reply->body);
    if (status == 404) return fail(error::NotFound{text});
    // An expired sync token can also come under another status, with the reason named in the body,
    // so the body is searched as well. `Gone` lets a caller tell this from other failures.
    if (status == 410 || reply->body.find("EXPIRED_SYNC_TOKEN") != std::string::npos) return fail(error::Gone{text});
    if (overloaded(status, text)) {
      // The last attempt returns Google's own text at once, with no wait that nothing would
      // follow.
      if (attempt + 1 >= kAttempts) return fail(error::Api{text});
      // Google's Retry-After is not followed: the waits are fixed and short.
      google.sleep(std::min(kFirstWait * (1 << attempt), kLongestWait), google.stop);
      continue;
    }
    return fail(error::Api{text});
  }
  // Reached when the sixth attempt meets the request's first 401, which means the five before it
  // were all overloads.
  return fail(error::Api{"Google kept saying to slow down; try again later"});
}

}  // namespace

Result<net::Response> Google::send(std::string_view address, const Query& query, std::uint64_t body_limit) const {
  return exchange(*this, address, query, body_limit, nullptr);
}

Result<std::uint64_t> Google::stream(std::string_view address, const Query& query, std::uint64_t limit,
                                     const BodySink& sink) const {
  std::uint64_t taken = 0;
  const BodySink counted = [&](std::string_view piece) -> pemrik_core::Status {
    // `taken` stays at or below `limit`, so the subtraction can't wrap, while adding the sizes
    // could. With a limit of 100 and 90 taken, a piece of 10 passes and one of 11 fails. The
    // refused piece doesn't reach the sink, but earlier ones have, so on an error the caller is
    // left with a partial body.
    if (piece.size() > limit - taken) {
      const auto host = net::Url::parse(address);
      return pemrik_core::fail(
          pemrik_core::error::Network{pemrik_core::error::NetworkFailure::TooLarge, host ? host->host() : "", ""});
    }
    taken += piece.size();
    return sink(piece);
  };
  auto reply = exchange(*this, address, query, limit, &counted);
  if (!reply) return fail(reply.error());
  return taken;
}

Result<nlohmann::json> Google::get_json(std::string_view address, const Query& query) const {
  auto reply = send(address, query);
  if (!reply) return fail(reply.error());
  return answer::read(reply->body, "Google");
}

Result<std::string> Google::get_bytes(std::string_view address, const Query& query, std::uint64_t limit) const {
  auto reply = send(address, query, limit);
  if (!reply) return fail(reply.error());
  return std::move(reply->body);
}

std::optional<pemrik_core::config::GoogleApp> google_app(const pemrik_core::config::Config& settings,
                                                         std::optional<pemrik_core::config::GoogleApp> built_in) {
  if (settings.google) return settings.google;
  if (!built_in) return std::nullopt;
  pemrik_core::config::GoogleApp app;
  app.client_id = std::string(pemrik_core::unicode::trim(built_in->client_id));
  app.client_secret = std::string(pemrik_core::unicode::trim(built_in->client_secret));
  if (app.client_id.empty() || app.client_secret.empty()) return std::nullopt;
  return app;
}

std::optional<pemrik_core::config::GoogleApp> google_app(const pemrik_core::config::Config& settings) {
  return google_app(settings, pemrik_core::config::built_in_google_app());
}

Result<Google> account_client(const pemrik_core::config::Config& settings, const Endpoints& endpoints,
                              const pemrik_secrets::SecretStore& store, std::string_view account, const net::Client& http,
                              std::stop_token stop) {
  const auto app = google_app(settings);
  if (!app) return fail(error::NoGoogleApp{});
  auto token = store.get(pemrik_secrets::secret_key("google", account));
  // Two layers: a store that can't be read gives its own error, while a readable store without a
  // token means the account must sign in.
  if (!token) return fail(token.error());
  if (!*token) return fail(error::SignInExpired{});
  // Each call makes a new token cache. To share access tokens between users of an account, copy
  // one client rather than building a second.
  Google client;
  client.endpoints = endpoints;
  client.client_id = app->client_id;
  client.client_secret = app->client_secret;
  client.refresh_token = std::move(**token);
  client.http = http;
  client.stop = std::move(stop);
  return client;
}

}  // namespace pemrik_sync::google

namespace pemrik_sync::oauth {

namespace net = pemrik_core::net;

Error google_undecodable(std::string) { return answer::unreadable("Google"); }

std::string google_error(const net::Response& reply) {
  return error_text(static_cast<std::uint16_t>(reply.status), reply.body);
}

// Tried once, and any HTTP status comes back as a successful result, so the caller must look at
// the status.
Result<net::Response> post_form(const net::Client& http, std::string_view address,
                                const std::vector<std::pair<std::string, std::string>>& fields,
                                std::stop_token stop) {
  if (!url::safe_for_secrets(address)) return fail(error::Service{url::unsafe_for_secrets(address)});
  auto target = net::Url::parse(address);
  if (!target) return fail(google::network(target.error()));
  net::Request request(std::move(*target), net::Method::Post);
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
  request.headers.push_back({"Accept", "application/json", false});
  request.body = net::form_body(fields);
  auto reply = http.send(request, net::Stop{stop, nullptr});
  if (!reply) return fail(google::network(reply.error()));
  return std::move(*reply);
}

Result<Refreshed> refresh(const net::Client& http, std::string_view token_address, std::string_view client_id,
                          std::string_view client_secret, std::string_view refresh_token, std::stop_token stop) {
  auto reply = post_form(http, token_address,
                         {{"client_id", std::string(client_id)},
                          {"client_secret", std::string(client_secret)},
                          {"refresh_token", std::string(refresh_token)},
                          {"grant_type", "refresh_token"}},
                         stop);
  if (!reply) return fail(reply.error());
  if (reply->status < 200 || reply->status > 299) {
    const std::string text = google_error(*reply);
    // `invalid_grant` is OAuth's code for a refresh token that no longer works. Signing in again
    // cures that, so it is told apart from failures such as a 503, which become `Api`.
    if (text.find("invalid_grant") != std::string::npos) return fail(error::SignInExpired{});
    return fail(error::Api{text});
  }
  auto read = read_token_response(reply->body, google_undecodable);
  if (!read) return fail(read.error());
  return Refreshed{std::move(read->access_token), read->expires_in};
}

}  // namespace pemrik_sync::oauth
