// Why web access could not start: the sentences the desktop shows when the user turns web
// access on, including the tunnel service's own failures mapped to fixed texts.
#pragma once

#include "pemrik_core/error.hpp"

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

class WebError : public pemrik_core::error::Alternatives<error::BadToken, error::TunnelElsewhere, error::Unreachable,
                                                         error::RelayNotSetUp, error::Server> {
public:
  using Alternatives::Alternatives;

  // The sentence for the user.
  std::string to_string() const;
};

// The error for a failure text of the tunnel service: a refused token, the limit on tunnels
// open at once, or anything else as "couldn't reach ngrok: {}".
WebError ngrok_error(std::string_view text);

}  // namespace pemrik_mcp::web
