// The one error type of the MCP library: why serving an AI app could not start or ended badly,
// why a tool call's arguments were refused, or why a file an AI app adds couldn't be had. The
// desktop's command-line mode prints its sentence after "pemrik: "; a tool call's failure goes
// back to the app.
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
// Base64 content of a file an AI app adds that doesn't read; `fault` is the first one found.
struct Base64 { std::string fault; };
// Why a chat attachment's link wasn't downloaded. `host` and `reason` are a failed look-up's;
// `detail` is the transfer's own description (Failed, BrokeOff) or the answer's status (Status).
enum class DownloadFailure {
  NotALink, NotPublic, LookUp, PrivateAddress, NoStart, TooBig, Failed, BrokeOff, TooManyRedirects, RedirectedPrivate, Status
};
struct Download {
  DownloadFailure kind;
  std::string detail;
  std::string host;
};
}  // namespace error

class Error : public pemrik_core::error::Alternatives<error::Core, error::UnknownApp, error::HandshakeUnfinished,
                                                      error::Transport, error::Base64, error::Download> {
public:
  using Alternatives::Alternatives;

  std::string message() const;
};

template <typename T> using Result = pemrik_core::Expected<T, Error>;
using Served = Result<void>;

}  // namespace pemrik_mcp
