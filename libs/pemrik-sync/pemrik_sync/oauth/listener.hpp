// The short-lived HTTP listener on 127.0.0.1 that waits for a browser's redirect at the end
// of a sign-in (OAuth 2.0 with PKCE and a loopback redirect): it answers every request with a
// small page and ends when one carries the code, or the provider's refusal, for the expected
// path and state. The Google and Spotify sign-ins and the hosted MCP sign-ins use it.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/files.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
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

// The target of a request's first line (its second word), "/" when it has none; bytes that
// aren't UTF-8 are read as U+FFFD.
std::string request_target(std::string_view request);
// The form-decoded value of the first query pair whose form-decoded name is `name`.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// Judges the bytes of one request (its first line) for the path and state expected.
Reply judge(std::string_view request, std::string_view path, std::string_view state);
// The whole HTTP reply carrying the page of a message.
std::string page(std::uint16_t status, std::string_view message);

struct Handled;
struct Served;
using Handler = std::function<Handled(std::string_view request)>;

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
  friend Result<Served> serve(Listener listener, std::size_t request_limit, const Handler& handle,
                              std::chrono::milliseconds limit, std::stop_token stop,
                              std::chrono::milliseconds per_request);
  std::unique_ptr<Impl> impl_;
};

// How one request is answered: the bytes written back whole (then the sending side is shut
// down), and whether it ends the wait.
struct Handled {
  std::string reply;
  bool ends = false;
  // With `ends`: nothing is written, the connection is handed to the caller, who answers it
  // once what the request started has finished.
  bool held = false;
};

// A connection whose page is written later; closed unanswered when dropped.
class HeldConnection {
public:
  explicit HeldConnection(int fd);
  // Writes the bytes whole (a few seconds at most), shuts down the sending side and closes.
  void answer(std::string_view bytes);

private:
  pemrik_core::files::Descriptor fd_;
};

struct Served {
  // A request ended the wait; false when the limit passed first.
  bool ended = false;
  std::optional<HeldConnection> held;
};

// Serves the listener, each connection on its own task, until a request's handling ends the
// wait or `limit` passes. A connection gets `per_request` to send its request (read up to
// `request_limit` bytes or a blank line). The listener is closed when the wait ends. Fails
// with `Io` when accepting fails and with `Stopped` when the stop is requested.
Result<Served> serve(Listener listener, std::size_t request_limit, const Handler& handle,
                     std::chrono::milliseconds limit, std::stop_token stop = {},
                     std::chrono::milliseconds per_request = std::chrono::seconds(5));

// Serves the listener, each connection on its own, until a request yields a code or a
// refusal; nothing when `limit` passes first. A connection gets `per_request` to send its
// request and take its page. The listener is closed when the wait ends. Fails with `Io` when
// accepting fails and with `Stopped` when the stop is requested.
Result<std::optional<Answer>> wait_for_code(Listener listener, std::string_view path, std::string_view state,
                                            std::chrono::milliseconds limit, std::stop_token stop = {},
                                            std::chrono::milliseconds per_request = std::chrono::seconds(5));

}  // namespace pemrik_sync::oauth
