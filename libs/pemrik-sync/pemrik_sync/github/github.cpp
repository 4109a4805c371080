/*
 * Sends GET requests to GitHub and turns each answer into a page, a wait followed by another try,
 * or one error sentence. `fetch` does the work for API calls: it attaches the token, reads the
 * body whole or up to a limit, and sorts rate limits and server failures from final refusals.
 * `pages` calls it repeatedly along the next links, with bounds on items and pages and a check for
 * loops. `download` stands apart, with a single try and no token. The methods are const and keep
 * nothing between calls, so a caller that wants ETags must store them itself.
 */
#include "pemrik_sync/github/github.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace pemrik_sync::github {
namespace {

namespace net = pemrik_core::net;

// Counts all requests of one `fetch`, the first included, whatever the reason for the repeat.
constexpr int kAttempts = 5;
constexpr int kMostSlowDowns = 3;
// In seconds, like `kLongestWait`. This one bounds the pause after a request to slow down;
// `kLongestWait` bounds the wait for the hourly limit or a server failure. A longer wait is
// reported to the user instead of slept through.
constexpr std::uint64_t kLongestSlowDown = 300;
constexpr std::uint64_t kLongestWait = 60;
constexpr std::string_view kApiVersion = "2022-11-28";

// A header value GitHub may send us: printable ASCII and tabs only.
std::optional<std::string_view> visible(const net::Headers& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value) return std::nullopt;
  // The unsigned type matters: as a signed char, a byte above 127 would be negative.
  for (const unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return value;
}

// Rounds up, so 60 gives 1 and 61 gives 2. Adding the remainder separately avoids the overflow
// that adding 59 first could cause.
std::uint64_t minutes_up(std::uint64_t seconds) { return seconds / 60 + (seconds % 60 != 0 ? 1 : 0); }

std::optional<std::int64_t> signed_number(std::string_view text) {
  text = pemrik_core::unicode::ascii_trim(text);
  // from_chars accepts a minus sign but no plus sign, so a leading plus is removed by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (problem != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

// How much of a failed answer's body a cut fetch keeps for its message.
constexpr std::uint64_t kMostErrorBody = 65536;
// The marker a cut body ends its stream with; never shown.
constexpr std::string_view kEnough = "enough of the body";

}  // namespace

// Trailing slashes are dropped because callers append paths that begin with one, such as "/gists".
GitHub GitHub::make(net::Client client, std::string_view base, std::string token) {
  GitHub made;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  made.base = std::string(base);
  made.token = std::move(token);
  made.client = std::move(client);
  return made;
}

// Splits the header at commas and each piece at its first semicolon. From `<a>; rel="prev", <b>;
// rel="next"` it returns b, without the angle brackets.
std::optional<std::string> next_link(std::string_view header) {
  std::size_t start = 0;
  // `start` may equal the size when the header ends with a comma; substr still allows that and
  // gives an empty piece.
  while (start <= header.size()) {
    const std::size_t comma = header.find(',', start);
    const std::string_view piece =
        header.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (const std::size_t semicolon = piece.find(';'); semicolon != std::string_view::npos) {
      if (piece.substr(semicolon + 1).find(R"(rel="next")") != std::string_view::npos) {
        std::string_view address = pemrik_core::unicode::trim(piece.substr(0, semicolon));
        while (!address.empty() && address.front() == '<') address.remove_prefix(1);
        while (!address.empty() && address.back() == '>') address.remove_suffix(1);
        return std::string(address);
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> retry_after(std::string_view value) {
  for (const unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  value = pemrik_core::unicode::ascii_trim(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  // For an unsigned number from_chars takes no sign, so "-5" and "++5" fail, as does a number too
  // large for 64 bits. The check of `end` refuses trailing text such as "5s".
  const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (problem != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

Error unreachable(const pemrik_core::Error& failure) { return error::unreachable("GitHub", failure); }

std::string text(const nlohmann::json& value, std::string_view pointer) {
  // A malformed pointer makes nlohmann throw, and so can a lookup that doesn't fit the value. Both
  // end as an empty string, so callers can ask for any member without checking the shape first.
  try {
    const nlohmann::json::json_pointer at{std::string(pointer)};
    if (!value.contains(at)) return {};
    const auto& found = value.at(at);
    if (!found.is_string()) return {};
    return pemrik_core::unicode::collapse_white_space(found.get_ref<const std::string&>());
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

// Separators and dot names are refused outright instead of encoded. Other bytes are encoded one at
// a time, so "a b" becomes "a%20b" and a character of several bytes becomes several escapes.
std::optional<std::string> path_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of("/?#\\") != std::string_view::npos) return std::nullopt;
  std::string encoded;
  for (const unsigned char c : name) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return encoded;
}

// Each turn of the loop sends one request and then returns a page, returns an error, or sleeps and
// continues. The order of the checks below matters: limits and server failures must be handled
// before the plain status errors, or they would never be tried again.
Result<std::optional<Fetched>> GitHub::fetch(std::string_view url, const Query& query, std::string_view accept,
                                             std::optional<std::string_view> etag, FetchLimits limits) const {
  auto target = net::Url::parse(url);
  if (!target) return fail(unreachable(target.error()));
  // The query is added once, before the loop, so that a repeated request doesn't carry it twice.
  for (const auto& [name, value] : query) {
    if (auto added = target->append_query(name, value); !added) return fail(unreachable(added.error()));
  }
  // Decides whether the token goes along. An address outside the API base is still fetched, but
  // without the token, and its body is kept as bytes, never parsed.
  const bool ours = under_api(base, url);
  const bool raw = accept.ends_with(".raw+json") || accept == kAnything || !ours;
  int slow_downs = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (stop.stop_requested()) return fail(error::Stopped{});
    net::Request request(*target);
    request.headers.push_back({"Accept", std::string(accept), false});
    request.headers.push_back({"X-GitHub-Api-Version", std::string(kApiVersion), false});
    if (ours) request.headers.push_back({"Authorization", "Bearer " + token, true});
    if (etag) request.headers.push_back({"If-None-Match", std::string(*etag), false});
    // A placeholder, since a Result must hold something; the branches below either replace it or
    // return.
    Result<net::Response> reply = fail(error::Stopped{});
    bool cut = false;
    if (limits.keep) {
      // The body is taken in until it passes `keep`, then the transfer is ended.
      std::string kept;
      const std::uint64_t keep = *limits.keep;
      auto streamed = client.stream(
          request,
          [&](const net::Response& head, std::string_view piece) -> pemrik_core::Status {
            const bool wanted = head.status >= 200 && head.status <= 299;
            // One byte more than `keep` is taken in to tell a body that just fits from one that is
            // longer. With `keep` at 10, a body of 10 bytes is complete, while an 11th sets `cut`
            // and is dropped again. The body of a failed answer isn't cut off this way: what goes
            // past its limit is ignored and the transfer runs on.
            const std::uint64_t most = wanted ? keep + 1 : kMostErrorBody;
            // The inner min keeps the subtraction from wrapping below zero.
            const std::uint64_t room = most - std::min<std::uint64_t>(most, kept.size());
            kept.append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room))));
            if (wanted && kept.size() > keep) {
              cut = true;
              kept.resize(static_cast<std::size_t>(keep));
              // Returning an error is how the callback ends the transfer. The `cut` flag, not this
              // error's text, later tells the deliberate end from a real failure.
              return std::unexpected(pemrik_core::Error(pemrik_core::error::Io{{}, std::string(kEnough)}));
            }
            return {};
          },
          net::Stop{stop, nullptr});
      if (streamed) {
        streamed->body = std::move(kept);
        reply = std::move(*streamed);
      } else if (cut) {
        // The transfer ended with an error, so there is no response to use and one is made up. It
        // has no headers, so a cut page has neither a next address nor an ETag.
        net::Response head;
        head.status = 200;
        head.body = std::move(kept);
        reply = std::move(head);
      } else {
        return fail(unreachable(streamed.error()));
      }
    } else {
      auto sent = client.send(request, net::Stop{stop, nullptr});
      if (!sent) return fail(unreachable(sent.error()));
      reply = std::move(*sent);
    }
    const int status = reply->status;
    if (status == 304) return std::optional<Fetched>();
    if (status >= 200 && status <= 299) {
      Fetched page;
      page.cut = cut;
      if (const auto link = visible(reply->headers, "link")) {
        // A next address outside the API base is dropped here, so `pages` never follows one.
        if (auto next = next_link(*link); next && under_api(base, *next)) page.next = std::move(*next);
      }
      if (const auto tag = visible(reply->headers, "etag")) page.etag = std::string(*tag);
      if (raw) {
        page.bytes = std::move(reply->body);
      } else {
        const std::string_view body = pemrik_core::unicode::trim(reply->body);
        // An empty body is a valid answer and leaves `json` null; the parser isn't called for it.
        if (!body.empty()) {
          auto read = answer::read(body, "GitHub");
          if (!read) return fail(read.error());
          page.json = std::move(*read);
        }
      }
      return std::optional<Fetched>(std::move(page));
    }

    const auto wait_header = visible(reply->headers, "retry-after");
    // Kept as a flag and a number: GCC 12 wrongly warns about an optional read here.
    bool said = false;
    std::uint64_t said_seconds = 0;
    if (const auto parsed = wait_header ? retry_after(*wait_header) : std::nullopt) {
      said = true;
      said_seconds = *parsed;
    }
    const auto remaining = visible(reply->headers, "x-ratelimit-remaining");
    const auto reset = visible(reply->headers, "x-ratelimit-reset");
    const std::string message = oauth::error_text(static_cast<std::uint16_t>(status), reply->body);
    const bool hourly = remaining && *remaining == "0";
    // A 403 can mean a rate limit or a missing permission. It counts as a limit only with a
    // Retry-After, with no requests remaining or with "rate limit" in its body; otherwise it falls
    // through to the permission error below.
    const bool limited =
        status == 429 ||
        (status == 403 && (said || hourly ||
                           pemrik_core::unicode::ascii_lower(reply->body).find("rate limit") != std::string::npos));
    const bool server = !limited && status >= 500 && status <= 599;

    if (limited && !wait_on_limits) {
      return fail(error::Service{fmt::format("GitHub asked to slow down ({})", message)});
    }
    // A limit without the hourly count at zero is a request to slow down. It waits as long as
    // GitHub said, or `default_wait` when GitHub named no time.
    if (limited && !hourly) {
      const std::uint64_t pause = said ? said_seconds : static_cast<std::uint64_t>(default_wait.count());
      if (pause > kLongestSlowDown) {
        return fail(
            error::Service{fmt::format("GitHub asked to slow down — sync again in {} minutes", minutes_up(pause))});
      }
      // Three pauses are allowed and a fourth demand is an error. The second test avoids sleeping
      // when no attempt is left to use the wait.
      if (slow_downs >= kMostSlowDowns || attempt + 1 >= kAttempts) {
        return fail(error::Service{
            "GitHub kept asking to slow down (too many requests at once) — sync again in a few minutes"});
      }
      ++slow_downs;
      // A stop during the sleep is noticed at the top of the next turn, before another request is
      // sent.
      sleep(std::chrono::seconds(pause), stop);
      continue;
    }
    if (hourly || server) {
      // The wait in milliseconds; whole seconds name the minutes of a wait too long to sleep.
      std::uint64_t wait_ms = std::uint64_t{500} << attempt;
      std::uint64_t wait_seconds = 0;
      if (said) {
        wait_seconds = said_seconds;
        // The largest value marks a wait as too long. It also avoids multiplying by 1000 a number
        // from the server that could overflow.
        wait_ms = wait_seconds <= kLongestWait ? wait_seconds * 1000 : UINT64_MAX;
      } else if (const auto at = reset ? signed_number(*reset) : std::nullopt) {
        // Clamped so that no reset a server sends can overflow the difference.
        const std::int64_t ahead = std::clamp<std::int64_t>(*at, 0, std::int64_t{1} << 40) - now();
        // One second is added so that the request isn't sent within the very second of the reset.
        // A reset at 1000 seen at 970 gives 31 seconds; one already past gives 1.
        wait_seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(ahead, 0)) + 1;
        wait_ms = wait_seconds <= kLongestWait ? wait_seconds * 1000 : UINT64_MAX;
      }
      if (wait_ms > kLongestWait * 1000) {
        const std::uint64_t minutes = minutes_up(wait_seconds);
        if (hourly) {
          return fail(error::Service{fmt::format("GitHub's hourly limit is used up — sync again in {} minutes", minutes)});
        }
        return fail(error::Service{fmt::format("GitHub said: {} — sync again in {} minutes", message, minutes)});
      }
      // On the last attempt there is no sleep; the code goes on to the status errors below, so the
      // caller gets GitHub's own message.
      if (attempt + 1 < kAttempts) {
        sleep(std::chrono::milliseconds(wait_ms), stop);
        continue;
      }
    }
    if (status == 401) return fail(error::Expired{"GitHub"});
    if (status == 403) {
      return fail(error::Service{fmt::format("GitHub didn't allow it ({}) — check what the token may read", message)});
    }
    if (status == 404) return fail(error::Missing{fmt::format("GitHub couldn't find it ({})", message)});
    return fail(error::Service{fmt::format("GitHub said: {}", message)});
  }
  return fail(error::Service{"GitHub kept asking to slow down (too many requests at once) — sync again in a few minutes"});
}

Result<nlohmann::json> GitHub::get_json(std::string_view url, const Query& query) const {
  auto fetched = fetch(url, query, kJson);
  if (!fetched) return fail(fetched.error());
  if (!*fetched) return nlohmann::json();
  return std::move((*fetched)->json);
}

Result<std::pair<std::vector<nlohmann::json>, nlohmann::json>> GitHub::pages(std::string_view url, const Query& query,
                                                                             std::string_view accept,
                                                                             std::optional<std::string_view> key,
                                                                             bool* cut) const {
  if (cut) *cut = false;
  std::vector<nlohmann::json> items;
  nlohmann::json first;
  std::string address(url);
  // Every address read: one met again is a loop, not more of the list. The first is written as
  // it was asked for, query and all, so a loop back to it is caught on its first repeat.
  std::unordered_set<std::string> followed;
  // If the address can't be built, the first page just isn't recorded, and the reading goes on.
  if (auto asked = url::with_query(url, query)) followed.insert(std::move(*asked));
  for (std::size_t read = 1;; ++read) {
    // The query goes only with the first request, because a next address from GitHub already
    // carries its own.
    auto fetched = fetch(address, read == 1 ? query : Query{}, accept);
    if (!fetched) return fail(fetched.error());
    if (!*fetched) break;
    Fetched& page = **fetched;
    const nlohmann::json* list = nullptr;
    if (key) {
      if (page.json.is_object()) {
        const auto member = page.json.find(std::string(*key));
        // `list` points into `page.json`, so the items must be copied out before that JSON is
        // moved away further down.
        if (member != page.json.end() && member->is_array()) list = &*member;
      }
      if (!list)
        return fail(error::Service{fmt::format("GitHub sent something unreadable: no list of {} in its answer", *key)});
    } else if (page.json.is_array()) {
      list = &page.json;
    } else {
      return fail(error::Service{fmt::format(
          "GitHub sent something unreadable: {} where a list belongs",
          page.json.is_null() ? std::string("nothing")
                              : fmt::format("{} {}", page.json.is_object() ? "an" : "a", page.json.type_name()))});
    }
    // An empty page is the end, whatever its links say.
    const bool empty = list->empty();
    items.insert(items.end(), list->begin(), list->end());
    if (read == 1) first = std::move(page.json);
    if (empty || !page.next) break;
    // Comes after the check for a next page, so a list that ends exactly at 50,000 items is not
    // reported as cut. Whole pages are added before the count is looked at, so the result can go a
    // little past the limit.
    if (items.size() >= kMostItems) {
      if (cut) *cut = true;
      break;
    }
    // The address is recorded before it is read; a failed insert means it was already in the set.
    if (!followed.insert(*page.next).second)
      return fail(error::Service{"GitHub's pages led back to one already read, so the list was left unfinished"});
    // Reached only when another page follows, so a list that ends on its 1,000th page is fine.
    // With 100 items a page the item limit comes first, at page 500; this bound is for lists with
    // few items per page.
    if (read >= kMostPages)
      return fail(error::Service{"GitHub's list went on past 1,000 pages, so it was left unfinished"});
    address = std::move(*page.next);
  }
  return std::pair{std::move(items), std::move(first)};
}

// Tries once, without the waits and repeats of `fetch`, so a rate limit or server failure comes
// back to the caller as an error.
Result<std::optional<std::string>> GitHub::download(std::string_view url, std::uint64_t limit) const {
  auto target = net::Url::parse(url);
  if (!target) return fail(unreachable(target.error()));
  const std::string scheme = target->scheme();
  // Plain http is accepted only for a loopback host, where the traffic doesn't leave the computer.
  if (scheme != "https" && !(scheme == "http" && net::loopback_host(target->host()))) {
    return fail(error::Service{fmt::format("GitHub gave an address that isn't https ({})", target->host_and_port())});
  }
  if (stop.stop_requested()) return fail(error::Stopped{});
  net::Request request(*target);
  request.headers.push_back({"Accept", std::string(kAnything), false});
  request.body_limit = limit;
  auto reply = client.send(request, net::Stop{stop, nullptr});
  if (!reply) {
    // Going past `body_limit` arrives as a network failure, so it is picked out here and becomes
    // an empty optional. Otherwise the caller would take a large file for a broken connection and
    // try it again.
    if (const auto* n = reply.error().get_if<pemrik_core::error::Network>();
        n && n->kind == pemrik_core::error::NetworkFailure::TooLarge) {
      return std::optional<std::string>();
    }
    return fail(unreachable(reply.error()));
  }
  // A redirect status that reaches this point counts as a failure as well, since only 2xx means
  // the body is the file.
  if (reply->status < 200 || reply->status > 299) {
    const std::string message = oauth::error_text(static_cast<std::uint16_t>(reply->status), reply->body);
    if (reply->status == 404) return fail(error::Missing{fmt::format("GitHub couldn't find it ({})", message)});
    return fail(error::Service{fmt::format("GitHub said: {}", message)});
  }
  return std::optional<std::string>(std::move(reply->body));
}

}  // namespace pemrik_sync::github
