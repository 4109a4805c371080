// The one error type of the MCP library: why serving an AI app could not start or ended
// badly. The desktop's command-line mode prints its sentence after "pemrik: ".
#pragma once

#include "pemrik_core/error.hpp"

#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace pemrik_mcp {

namespace error {
// A failure of the drive or its settings, in the core's own words.
struct Core { pemrik_core::Error error; };
// The client id names no AI app of the drive's settings.
struct UnknownApp { std::string id; };
// The input ended before the AI app finished the MCP handshake.
struct HandshakeUnfinished {};
// Standard input could not be read before the handshake finished.
struct Transport { std::error_code code; };
}  // namespace error

class Error {
public:
  using Variant = std::variant<error::Core, error::UnknownApp, error::HandshakeUnfinished, error::Transport>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly

  std::string message() const;
  const Variant& value() const { return value_; }
  template <typename V> bool is() const { return std::holds_alternative<V>(value_); }

private:
  Variant value_;
};

using Served = pemrik_core::Expected<void, Error>;

}  // namespace pemrik_mcp
