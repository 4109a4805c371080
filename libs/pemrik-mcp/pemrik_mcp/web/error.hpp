// Why web access could not start: the sentences the desktop shows when the user turns web
// access on, including the tunnel service's own failures mapped to fixed texts.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pemrik_mcp::web {

namespace error {
struct BadToken {};
struct TunnelElsewhere {};
struct Unreachable { std::string text; };
struct RelayNotSetUp {};
struct Server { std::error_code error; };
}  // namespace error

class WebError {
public:
  using Variant = std::variant<error::BadToken, error::TunnelElsewhere, error::Unreachable, error::RelayNotSetUp, error::Server>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  WebError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly

  // The sentence for the user.
  std::string to_string() const;
  const Variant& value() const { return value_; }
  template <typename V> bool is() const { return std::holds_alternative<V>(value_); }

private:
  Variant value_;
};

// The error for a failure text of the tunnel service: a refused token, the limit on tunnels
// open at once, or anything else as "couldn't reach ngrok: {}".
WebError ngrok_error(std::string_view text);

}  // namespace pemrik_mcp::web
