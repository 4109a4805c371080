// The one client of the GitHub REST API: the GitHub sync, the connect step that checks a
// pasted token and the live GitHub source send every request through `GitHub::fetch`. It
// sends the token only under the API's own address, follows Link pages, passes stored ETags,
// waits out GitHub's rate limits within fixed bounds and tells every failure in one sentence.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/google/google.hpp"

#include "pemrik_core/net/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::github {

using Query = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kJson = "application/vnd.github+json";
inline constexpr std::string_view kRaw = "application/vnd.github.raw+json";
inline constexpr std::string_view kStars = "application/vnd.github.star+json";
inline constexpr std::string_view kAnything = "*/*";

// One successful answer. `bytes` holds a body read raw, `json` one read as JSON (null when
// it was empty or read raw); `next` is a next page under the API base only.
struct Fetched {
  std::string bytes;
  nlohmann::json json;
  std::optional<std::string> next;
  std::optional<std::string> etag;
  // The body went past the caller's `keep` and was cut there.
  bool cut = false;
};

// What a fetch may take in: every byte (the default), or only the first `keep` bytes.
struct FetchLimits {
  std::optional<std::uint64_t> keep;
};

struct GitHub {
  std::string base;
  std::string token;
  std::chrono::seconds default_wait{60};
  pemrik_core::net::Client client;
  bool wait_on_limits = true;
  // Read before each request and in every wait: a stop ends the call with `Stopped`.
  std::stop_token stop;
  google::Sleeper sleep = google::sleep_for;
  // Unix seconds, for the hourly limit's reset time.
  std::function<std::int64_t()> now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  static GitHub make(pemrik_core::net::Client client, std::string_view base, std::string token);

  // One GET; nothing for a 304 answer.
  Result<std::optional<Fetched>> fetch(std::string_view url, const Query& query, std::string_view accept,
                                       std::optional<std::string_view> etag = std::nullopt,
                                       FetchLimits limits = {}) const;
  // The JSON of one answer; null after a 304 or for an answer not read as JSON.
  Result<nlohmann::json> get_json(std::string_view url, const Query& query = {}) const;
  Result<nlohmann::json> json(std::string_view url, const Query& query = {}) const { return get_json(url, query); }
  // Every element of a paged list (of the answer's member `key`, when given) and the first
  // page's whole JSON. Stops at an empty page or at 50,000 elements, give or take the last
  // page, `cut` (when given) saying whether the list went on past them; a page that isn't a
  // list, a next page already read (the first one included) and a list longer than 1,000
  // pages are errors.
  Result<std::pair<std::vector<nlohmann::json>, nlohmann::json>> pages(std::string_view url, const Query& query,
                                                                       std::string_view accept,
                                                                       std::optional<std::string_view> key = {},
                                                                       bool* cut = nullptr) const;
  // A file outside the API (a gist's raw address): https, or http on this computer, never
  // with the token; nothing for a body past `limit` bytes, which is not read further.
  Result<std::optional<std::string>> download(std::string_view url, std::uint64_t limit) const;
};

inline constexpr std::size_t kMostItems = 50'000;  // named in the report as "50,000"
// The most pages of one list: a list that goes on past them is an error.
inline constexpr std::size_t kMostPages = 1'000;  // named in the error as "1,000"

// The address marked rel="next" in a Link header's value.
std::optional<std::string> next_link(std::string_view header);
// A Retry-After value as whole seconds: digits with at most one leading "+", trimmed;
// anything else (a date, a sign alone, an overflow) is nothing.
std::optional<std::uint64_t> retry_after(std::string_view value);
// A transport failure as GitHub's "couldn't reach GitHub: {}", or `Stopped`.
Error unreachable(const pemrik_core::Error& failure);
// The string at the JSON pointer with its white-space runs made single blanks and trimmed;
// empty for anything else.
std::string text(const nlohmann::json& value, std::string_view pointer);
// One name of a request path, percent-encoded; nothing for a name that could reach another
// path ("/", "?", "#", "." or "..", empty).
std::optional<std::string> path_name(std::string_view name);

}  // namespace pemrik_sync::github
