// How a failed Telegram request becomes a sync error: TDLib's {"code", "message"} read into
// Telegram's error name and number, then mapped to the kinds that tell the chat sync whether
// to stop (a slow-down, a sign-in gone) and the sign-in its sentences. Every Telegram module
// reports its request failures through here.
#pragma once

#include "pemrik_sync/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::telegram::client {

// Why a request to the TDLib helper failed.
struct Failure {
  enum class Kind { Rpc, Io, Other, Stopped };
  Kind kind = Kind::Other;
  std::int32_t code = 0;  // TDLib's error code, for Rpc
  std::string message;    // TDLib's error message, or what went wrong
};

// A Telegram error as a name and the number split off its end ("FLOOD_WAIT_30" is FLOOD_WAIT
// with 30); TDLib's "Too Many Requests: retry after 30" reads as FLOOD_WAIT 30.
struct RpcError {
  std::int32_t code = 0;
  std::string name;
  std::optional<std::uint64_t> value;
};

RpcError read_error(std::int32_t code, std::string_view message);

// The sync error of any failed request.
Error service_error(const Failure& failure);

// The sign-in's sentences for the errors a sign-in step meets, else `service_error`.
Error sign_in_error(const Failure& failure);

// A sign-in sentence: SignInAt for "Telegram".
Error sign_in_sentence(std::string_view sentence);

}  // namespace pemrik_sync::telegram::client
