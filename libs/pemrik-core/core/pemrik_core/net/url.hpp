// Web addresses read with libcurl's own URL parser, the one that later connects, so what a
// check sees is what a request reaches. Requests of `net::http` take a parsed `Url`; the sync
// engine, the bucket client and the Ask providers build their request addresses with it.
#pragma once

#include "pemrik_core/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Curl_URL;

namespace pemrik_core::net {

class Url {
public:
  // An absolute address with a scheme (no scheme is guessed). Text with spaces, control
  // characters or a malformed host or port is refused with `Network{InvalidAddress}`.
  static Result<Url> parse(std::string_view text);

  Url(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(const Url& other);
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // The whole address as libcurl writes it back (normalised: lower-case scheme, a path of at
  // least "/", the scheme's own port left out when it was written).
  std::string text() const;
  // Lower case, as every comparison of schemes wants it.
  std::string scheme() const;
  // The host as written back by the parser: an IPv6 address keeps its brackets.
  std::string host() const;
  // The port as given in the address; nothing when none was written.
  std::optional<int> port() const;
  // The port in use: the given one, else the scheme's own (80, 443, ...).
  int effective_port() const;
  std::string path() const;
  // Without the "?"; nothing when the address has no query.
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // The host, and ":" with the port when one was written: what error sentences name, never
  // the path or the query, which may carry tokens.
  std::string host_and_port() const;

  // A reference (a Location header, a link) read against this address: an absolute one as
  // it stands, a relative one ("../b", "/c?d", "//host/e") resolved.
  Result<Url> resolve(std::string_view reference) const;

  // Replace one part; a value the parser refuses leaves the address as it was.
  Status set_host(std::string_view host);
  // An already-encoded path ("/a%20b"), taken as given, %XX escapes in their own case.
  Status set_path(std::string_view path);
  // An already-encoded query without "?"; nothing removes the query.
  Status set_query(std::optional<std::string_view> query);
  // Add one name=value pair to the query, both encoded as a form field (a space becomes
  // "+", "&", "=" and other reserved bytes are written as %XX).
  Status append_query(std::string_view name, std::string_view value);

  // The handle for the request layer; stays owned by this address.
  Curl_URL* handle() const { return handle_; }

private:
  explicit Url(Curl_URL* handle) : handle_(handle) {}
  Status with(std::optional<std::string_view> path, std::optional<std::optional<std::string_view>> query);
  Curl_URL* handle_;
};

// Form encoding (application/x-www-form-urlencoded) of one name or value: letters, digits
// and "*-._" stay, a space becomes "+", every other byte %XX.
std::string form_encode(std::string_view text);
// A form body "a=1&b=2" of the fields in the given order (token exchanges post these).
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// Whether an address may be sent a secret (a token, key, password or cookie): https, or
// plain http to this computer (a host in 127.0.0.0/8, [::1] or "localhost"). Every caller
// checks it before putting a secret into a request.
bool may_receive_secret(const Url& url);

// Whether a host as `Url::host` gives it names this computer: 127.0.0.0/8, [::1], localhost.
bool loopback_host(std::string_view host);

}  // namespace pemrik_core::net
