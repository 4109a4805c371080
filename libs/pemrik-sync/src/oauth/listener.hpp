// The short-lived HTTP listener on 127.0.0.1 that waits for a browser's redirect at the end
// of a sign-in (OAuth 2.0 with PKCE and a loopback redirect): it answers every request with a
// small page and ends when one carries the code, or the provider's refusal, for the expected
// path and state. The Google and Spotify sign-ins and the hosted MCP sign-ins use it.
#pragma once

#include "pemrik_sync/error.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace pemrik_sync::oauth {

// The provider's answer in a redirect: the authorization code, or a refusal's text.
struct Code {
  std::string value;
  bool operator==(const Code&) const = default;
};
struct Refusal {
  std::string text;
  bool operator==(const Refusal&) const = default;
};
using Answer = std::variant<Code, Refusal>;

// How one browser request is answered: the page's status and message, and what it ends the
// wait with, if anything.
struct Reply {
  std::uint16_t status = 0;
  std::string message;
  std::optional<Answer> answer;
};

// The largest request read; a longer one is judged on its beginning.
inline constexpr std::size_t kRequestLimit = 8192;

// Judges the bytes of one request (its first line) for the path and state expected.
Reply judge(std::string_view request, std::string_view path, std::string_view state);
// The whole HTTP reply carrying the page of a message.
std::string page(std::uint16_t status, std::string_view message);

// A TCP listener on 127.0.0.1, bound before the browser opens so the redirect names its port.
class Listener {
public:
  // Binds the port (0: one the system picks).
  static Result<Listener> bind(std::uint16_t port);
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  std::uint16_t port() const;

  struct Impl;

private:
  explicit Listener(std::unique_ptr<Impl> impl);
  friend Result<std::optional<Answer>> wait_for_code(Listener listener, std::string_view path,
                                                     std::string_view state, std::chrono::milliseconds limit,
                                                     std::stop_token stop, std::chrono::milliseconds per_request);
  std::unique_ptr<Impl> impl_;
};

// Serves the listener, each connection on its own, until a request yields a code or a
// refusal; nothing when `limit` passes first. A connection gets `per_request` to send its
// request and take its page. The listener is closed when the wait ends. Fails with `Io` when
// accepting fails and with `Stopped` when the stop is requested.
Result<std::optional<Answer>> wait_for_code(Listener listener, std::string_view path, std::string_view state,
                                            std::chrono::milliseconds limit, std::stop_token stop = {},
                                            std::chrono::milliseconds per_request = std::chrono::seconds(5));

}  // namespace pemrik_sync::oauth
