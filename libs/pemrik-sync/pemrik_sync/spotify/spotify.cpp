/*
 * Talks to Spotify's Web API for one account. `pages` walks a list through `get`, and `get` sends
 * each request with an access token from `token`, which reuses the one in memory or trades the
 * refresh token for a new one. Tokens and the stop sentence sit behind `shared_`, each under its
 * own lock, which is how const methods can change them. Once Spotify asks for too long a wait, the
 * stop sentence makes later requests fail before they are sent. A client should come from `make`,
 * which sets the pointers that storing a renewed token needs.
 */
#include "pemrik_sync/spotify/spotify.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace pemrik_sync::spotify {
namespace {

namespace net = pemrik_core::net;

constexpr int kAttempts = 5;
// In seconds. A longer stated wait isn't slept through but stops the client's further requests.
constexpr std::uint64_t kLongestWait = 60;
// Taken off a stated lifetime, so a token is renewed a minute before it runs out.
constexpr std::uint64_t kMargin = 60;
// The lifetime used when the reply states none; the margin isn't taken off it.
constexpr std::uint64_t kUnsaidLife = 3540;
// 100 years, or 3,153,600,000 seconds: bounds what is added to `clock()`, however large a lifetime
// the reply states.
constexpr std::uint64_t kLongestLife = std::uint64_t{100} * 365 * 24 * 3600;
constexpr std::size_t kMostItems = 50'000;
// Full pages of 50 reach the 50,000 items on page 1,000, and that bound is tested first, so this
// one catches lists whose pages hold less.
constexpr std::size_t kMostPages = 1'000;  // named in the errors as "1,000"

// Rounds up: 60 gives 1, 61 gives 2. Testing the remainder avoids adding 59 first, which could
// overflow for a huge wait.
std::uint64_t minutes_up(std::uint64_t seconds) { return seconds / 60 + (seconds % 60 != 0 ? 1 : 0); }

}  // namespace

std::optional<std::uint64_t> retry_after(std::string_view value) { return github::retry_after(value); }

Error unreachable(const pemrik_core::Error& failure) { return error::unreachable("Spotify", failure); }

std::string text(const nlohmann::json& value, std::string_view pointer) { return github::text(value, pointer); }

Spotify Spotify::make(net::Client http, const Endpoints& endpoints, std::string client_id,
                      const pemrik_secrets::SecretStore& secrets, const pemrik_core::Drive& drive, std::string account,
                      std::string refresh_token) {
  Spotify made;
  made.api = endpoints.spotify_api;
  made.token_url = endpoints.spotify_token;
  made.client_id = std::move(client_id);
  // Must come before the next line, which moves `account` away.
  made.key = pemrik_secrets::secret_key("spotify", account);
  made.account = std::move(account);
  made.http = std::move(http);
  // Only the addresses are kept, so the secret store and the drive must outlive the client.
  made.secrets = &secrets;
  made.drive = &drive;
  made.shared_->auth.refresh_token = std::move(refresh_token);
  return made;
}

std::string Spotify::refresh_token() const {
  std::lock_guard hold(shared_->auth_lock);
  return shared_->auth.refresh_token;
}

std::string Spotify::stop() const {
  std::lock_guard hold(shared_->stop_lock);
  return shared_->stop;
}

// Stores the token only while the settings still hold the account's connection; without it the
// stored secret is removed, and a removal that works counts as success.
Status Spotify::keep_refresh_token(std::string_view token) const {
  auto settings = drive->config();
  if (!settings) return fail(error::Drive{settings.error()});
  if (!settings->connection_for("spotify", account)) return secrets->remove(key);
  if (auto stored = secrets->set(key, token); !stored) return fail(stored.error());
  // The settings are read again because the account may have been disconnected while the token was
  // being stored; the token just written is then removed rather than left behind.
  auto again = drive->config();
  if (!again) return fail(error::Drive{again.error()});
  if (again->connection_for("spotify", account)) return {};
  return secrets->remove(key);
}

// The lock is held through the whole exchange, so callers on other threads wait and then find the
// new token instead of each spending the refresh token. `force` skips the one in memory, for when
// Spotify has refused it before its time.
Result<std::string> Spotify::token(bool force) const {
  std::lock_guard hold(shared_->auth_lock);
  Auth& auth = shared_->auth;
  if (!force && auth.access_token && clock() < auth.expires) return *auth.access_token;
  auto reply = oauth::post_form(
      http, token_url,
      {{"grant_type", "refresh_token"}, {"refresh_token", auth.refresh_token}, {"client_id", client_id}}, run_stop);
  if (!reply) {
    if (const auto* network = reply.error().get_if<error::Network>())
      return fail(error::Unreachable{"Spotify", network->message, network->timed_out});
    return fail(reply.error());
  }
  if (reply->status < 200 || reply->status > 299) {
    // Looked for in the raw body, so the codes are found whatever shape the answer has. Both mean
    // that the sign-in no longer works, unlike other refusals, which are passed on in Spotify's
    // words.
    if (reply->body.find("invalid_grant") != std::string::npos || reply->body.find("invalid_client") != std::string::npos) {
      return fail(error::Expired{"Spotify"});
    }
    return fail(error::Service{
        fmt::format("Spotify said: {}", oauth::error_text(static_cast<std::uint16_t>(reply->status), reply->body))});
  }
  auto read = oauth::read_token_response(reply->body, [](std::string) { return answer::unreadable("Spotify"); });
  if (!read) return fail(read.error());
  // Spotify may hand out a new refresh token with the access token. It is stored before it
  // replaces the one in memory; a reply with none, an empty one or the same one leaves the current
  // token in use.
  if (read->refresh_token && !read->refresh_token->empty() && *read->refresh_token != auth.refresh_token) {
    if (auto kept = keep_refresh_token(*read->refresh_token); !kept) return fail(kept.error());
    auth.refresh_token = *read->refresh_token;
  }
  // A stated 3600 gives 3540 and none stated gives 3540 as well. A stated 45 gives 0, so the token
  // serves this call and the next call renews it.
  const std::uint64_t life = std::min(
      read->expires_in ? (*read->expires_in > kMargin ? *read->expires_in - kMargin : 0) : kUnsaidLife, kLongestLife);
  auth.access_token = read->access_token;
  auth.expires = clock() + std::chrono::seconds(life);
  return read->access_token;
}

Result<nlohmann::json> Spotify::get(std::string_view address, const Query& query) const {
  auto target = net::Url::parse(address);
  if (!target) return fail(unreachable(target.error()));
  for (const auto& [name, value] : query) {
    if (auto added = target->append_query(name, value); !added) return fail(unreachable(added.error()));
  }
  // The bearer goes only to the Web API's own address.
  if (!under_api(api, address)) {
    return fail(error::Service{fmt::format("Spotify gave an address outside its API ({})", target->host_and_port())});
  }
  bool refreshed = false;
  // The retry after a 401 uses up one of the five attempts too. Both stops are tested before each
  // attempt, so a stop that came during a sleep ends the loop before another request is sent.
  for (int attempt = 0;; ++attempt) {
    if (attempt >= kAttempts) return fail(error::Service{"Spotify kept saying to slow down; try again later"});
    if (auto said = stop(); !said.empty()) return fail(error::Service{said});
    if (run_stop.stop_requested()) return fail(error::Stopped{});
    auto access = token(false);
    if (!access) return fail(access.error());
    net::Request request(*target);
    request.headers.push_back({"Authorization", "Bearer " + *access, true});
    auto reply = http.send(request, net::Stop{run_stop, nullptr});
    if (!reply) return fail(unreachable(reply.error()));
    const int status = reply->status;
    if (status >= 200 && status <= 299) {
      const std::string_view body = pemrik_core::unicode::trim(reply->body);
      // A success without a body becomes a null value, not an error; callers must expect it.
      if (body.empty()) return nlohmann::json();
      return answer::read(body, "Spotify");
    }
    // Renewed once per call. A second 401 means that a fresh token was refused too, and it ends as
    // an expired sign-in below.
    if (status == 401 && !refreshed) {
      refreshed = true;
      if (auto again = token(true); !again) return fail(again.error());
      continue;
    }
    const auto header = reply->headers.get("retry-after");
    bool said = false;
    std::uint64_t wait = 0;
    if (const auto parsed = header ? retry_after(*header) : std::nullopt) {
      said = true;
      wait = *parsed;
    }
    const std::string message = oauth::error_text(static_cast<std::uint16_t>(status), reply->body);
    if (status == 429 || (status >= 500 && status <= 599)) {
      if (said && wait > kLongestWait) {
        std::lock_guard hold(shared_->stop_lock);
        // The first sentence set is kept and later ones are dropped. A wait of 600 seconds reads
        // as 10 minutes.
        if (shared_->stop.empty()) {
          shared_->stop = fmt::format("Spotify asked to wait {} minutes — it'll sync next time", minutes_up(wait));
        }
        return fail(error::Service{shared_->stop});
      }
      // Without a stated wait the pauses are 500, 1000, 2000 and 4000 milliseconds. The fifth
      // attempt doesn't sleep but falls through to the errors below, so the caller gets Spotify's
      // own message.
      if (attempt + 1 < kAttempts) {
        sleep(said ? std::chrono::milliseconds(wait * 1000) : std::chrono::milliseconds(std::int64_t{500} << attempt),
              run_stop);
        continue;
      }
    }
    if (status == 401) return fail(error::Expired{"Spotify"});
    if (status == 403) {
      return fail(error::Service{fmt::format(
          "Spotify didn't allow it ({}) — in development mode, your Spotify account must be added under Users in the "
          "app's dashboard",
          message)});
    }
    if (status == 404) return fail(error::Missing{fmt::format("Spotify couldn't find it ({})", message)});
    return fail(error::Service{fmt::format("Spotify said: {}", message)});
  }
}

// Collects the items of all pages. Any error drops what was gathered, while reaching the item
// bound returns it and sets `cut`, so callers that can take a shortened list should pass `cut` to
// tell it from a whole one.
Result<std::vector<nlohmann::json>> Spotify::pages(std::string_view address, const Query& query,
                                                   std::optional<std::string_view> key, bool* cut) const {
  if (cut) *cut = false;
  std::vector<nlohmann::json> items;
  std::string next(address);
  // Every address read: one met again is a loop, not more of the list. The first is written as
  // it was asked for, query and all, so a loop back to it is caught on its first repeat.
  std::unordered_set<std::string> followed;
  if (auto first = url::with_query(address, query)) followed.insert(std::move(*first));
  for (std::size_t read = 1;; ++read) {
    // Only the first address gets the query; a next link already carries its own, and adding it
    // again would double the parameters.
    auto page = get(next, read == 1 ? query : Query{});
    if (!page) return fail(page.error());
    const nlohmann::json* list = &*page;
    if (key) {
      const auto member = page->is_object() ? page->find(std::string(*key)) : page->end();
      list = page->is_object() && member != page->end() ? &*member : nullptr;
    }
    // With no list `found` is only a placeholder, so the test below must check `list` before it
    // compares the two.
    const auto found = list && list->is_object() ? list->find("items") : nlohmann::json::const_iterator();
    if (!list || !list->is_object() || found == list->end() || !found->is_array()) return fail(answer::unreadable("Spotify"));
    for (const auto& item : *found) {
      if (!item.is_null()) items.push_back(item);
    }
    const auto more = list->find("next");
    // An empty page is the end, whatever its links say.
    if (found->empty() || more == list->end() || more->is_null()) break;
    if (!more->is_string()) return fail(answer::unreadable("Spotify"));
    // A next page on another host is not followed; the list ends there.
    if (!under_api(api, more->get<std::string>())) break;
    // Tested only once a further page is known to exist, so a list that ends at exactly 50,000
    // items isn't reported as cut.
    if (items.size() >= kMostItems) {
      if (cut) *cut = true;
      break;
    }
    if (!followed.insert(more->get<std::string>()).second)
      return fail(error::Service{"Spotify's pages led back to one already read, so the list was left unfinished"});
    if (read >= kMostPages)
      return fail(error::Service{"Spotify's list went on past 1,000 pages, so it was left unfinished"});
    next = more->get<std::string>();
  }
  return items;
}

}  // namespace pemrik_sync::spotify
