// The one HTTP client of the program, on libcurl: the sync engine, the sign-ins, the bucket
// client and the Ask providers send every request through a `Client`. Calls block their
// worker thread, wake every 40 ms to read the caller's stop, and fail with `error::Network`.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/net/url.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::net {

// Time limits of every request of a client; zero turns one off. The defaults suit a sync:
// callers with other needs set their own (tests lower them).
struct Limits {
  // From the start of the request until the connection (TLS included) is made.
  std::chrono::milliseconds connect = std::chrono::seconds(20);
  // The longest wait without a byte coming in or going out, once the request has started.
  std::chrono::milliseconds between_reads = std::chrono::seconds(120);
  // The whole request, from connecting until the last byte of the answer, streams included.
  std::chrono::milliseconds overall{0};
};

// The detail of a `Refused` failure for each reason a redirect was not followed, for callers
// that word these in their own way.
inline constexpr std::string_view kTooManyRedirects = "it redirected too many times";
inline constexpr std::string_view kRedirectNotAllowed = "it redirected to an address that isn't allowed";
inline constexpr std::string_view kUnreadableRedirect = "it redirected to an address that can't be read";
// The detail of a `Refused` failure of a fenced request to an address that isn't public.
inline constexpr std::string_view kNotPublic = "it isn't a public https address";

// Redirects are answers like any other unless a client follows them (downloads do).
struct Redirects {
  // How many a request follows; 0 returns the 3xx answer itself. Only GET and HEAD follow.
  int most = 0;
  // Which targets may be followed; a refused one fails with `Refused`. Empty: https only.
  std::function<bool(const Url&)> allow;
};

struct Settings {
  Limits limits;
  Redirects redirects;
  // Sent unless a request gives its own "User-Agent" header.
  std::string user_agent = "Pemrik/0.1.0";
  // Off: no proxy from http_proxy, https_proxy or all_proxy, whatever the environment says.
  bool environment_proxy = true;
};

// A header of a request. A secret one (Authorization, x-api-key, Cookie, a token) is never
// written into an error, and is dropped when a redirect leads to another scheme, host or port.
struct Header {
  std::string name;
  std::string value;
  bool secret = false;
};

// The headers of an answer in the order they came; names compare without regard to case.
struct Headers {
  std::vector<std::pair<std::string, std::string>> entries;

  // The first value of the name.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of the name (Set-Cookie, Link, ...), in order.
  std::vector<std::string_view> all(std::string_view name) const;
};

enum class Method { Get, Head, Post, Put, Patch, Delete };

// A body read piece by piece (large uploads): `read` fills the start of the buffer and gives
// how many bytes it wrote, 0 at the end; an error it returns ends the request with that error.
struct Upload {
  // Sent as Content-Length; unknown sizes go chunked.
  std::optional<std::uint64_t> size;
  std::function<Result<std::size_t>(std::span<char>)> read;
};

struct Request {
  explicit Request(Url address, Method verb = Method::Get) : method(verb), url(std::move(address)) {}

  Method method;
  Url url;
  // Sent as given, a "Host" header included (signed requests name their own host). No
  // "Expect: 100-continue" and no Content-Type of curl's own are ever added.
  std::vector<Header> headers;
  // The body in memory; `upload` instead when it is read piece by piece.
  std::string body;
  std::optional<Upload> upload;
  // An answer collected by `Client::send` that grows past this fails with `TooLarge`.
  std::uint64_t body_limit = std::uint64_t{64} << 20;
  // This request's own longest wait without a byte in or out, in place of the client's.
  std::optional<std::chrono::milliseconds> between_reads;
  // This request's own limit on the whole request, in place of the client's.
  std::optional<std::chrono::milliseconds> overall;
  // Fenced, for links that others hand in: only an address that `looks_public` is asked and
  // followed to, only https is spoken, every connection goes to a public address
  // (`public_socket_address`) whatever name, look-up or redirect led there, on a connection
  // of its own, and no proxy is used, whatever the settings or the environment say.
  bool public_only = false;
};

struct Response {
  int status = 0;
  Headers headers;
  // The whole body for `send`; empty for `stream`, which hands it over piece by piece.
  std::string body;
};

// What stops a request: a stop token, a flag the caller owns, or both. Read before the
// request starts and at least every 40 ms while it waits.
struct Stop {
  std::stop_token token;
  const std::atomic<bool>* flag = nullptr;

  bool requested() const;
};

// Takes each piece of an answer's body as it arrives, with the status and headers already
// read (the same for every piece); an error it returns ends the request with that error.
using Sink = std::function<Status(const Response& head, std::string_view piece)>;

// A client: its settings and its pool of connections, shared by every copy and safe to use
// from many threads at once.
class Client {
public:
  explicit Client(Settings settings = {});

  // Sends the request and collects the answer's body (up to `request.body_limit`). Any
  // status is an answer; only a request that got no whole answer fails.
  Result<Response> send(const Request& request, const Stop& stop = {}) const;
  // The same, handing the body to `sink` as it arrives (streamed answers, downloads).
  Result<Response> stream(const Request& request, const Sink& sink, const Stop& stop = {}) const;

  const Settings& settings() const;

private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// The standard reason phrase of a status ("Not Found" for 404), or "" for one not in the
// table. Error texts use this, never the phrase a server wrote.
std::string_view reason_phrase(int status);
// "404 Not Found", or "599" alone when the table has no phrase.
std::string status_text(int status);

}  // namespace pemrik_core::net
