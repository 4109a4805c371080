/*
 * Turns a failed request into a sync error in two steps. `read_error` splits TDLib's message into
 * a name and a number, and `service_error` picks the error kind by that name, with the code as a
 * later resort. `sign_in_error` tries its own sentences first and passes the rest on to
 * `service_error`.
 */
#include "pemrik_sync/telegram/errors.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace pemrik_sync::telegram::client {
namespace {

constexpr std::string_view kRetryAfter = "retry after ";

// At most 19 digits, since the largest such number still fits 64 bits. The whole text must be
// digits: "30" gives 30, "30s" and "" give nothing.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <std::size_t N> bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (auto candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

}  // namespace

// With code 429, "Too Many Requests: retry after 30" becomes FLOOD_WAIT with 30. "FLOOD_WAIT_30"
// is cut at its last underscore to the same result, while "PHONE_CODE_INVALID" stays whole because
// "INVALID" is no number.
RpcError read_error(std::int32_t code, std::string_view message) {
  RpcError error{code, std::string(message), std::nullopt};
  if (const auto at = message.find(kRetryAfter); code == 429 && at != std::string_view::npos) {
    if (auto seconds = digits(message.substr(at + kRetryAfter.size()))) {
      return RpcError{code, "FLOOD_WAIT", seconds};
    }
  }
  if (const auto cut = message.rfind('_'); cut != std::string_view::npos && cut > 0) {
    if (auto value = digits(message.substr(cut + 1))) {
      error.name = std::string(message.substr(0, cut));
      error.value = value;
    }
  }
  return error;
}

Error service_error(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::Stopped: return error::Stopped{};
    case Failure::Kind::Io:
    case Failure::Kind::Other: return error::Unreachable{"Telegram", failure.message};
    case Failure::Kind::Rpc: break;
  }
  const auto rpc = read_error(failure.code, failure.message);
  if (one_of(rpc.name, std::array<std::string_view, 3>{"FLOOD_WAIT", "SLOWMODE_WAIT", "FLOOD_PREMIUM_WAIT"})) {
    // A wait that came without a number counts as 60 seconds.
    return error::SlowDown{"Telegram", rpc.value.value_or(60)};
  }
  if (one_of(rpc.name, std::array<std::string_view, 7>{"SESSION_REVOKED", "SESSION_EXPIRED", "AUTH_KEY_INVALID",
                                                        "AUTH_KEY_UNREGISTERED", "AUTH_KEY_PERM_EMPTY",
                                                        "USER_DEACTIVATED", "USER_DEACTIVATED_BAN"})) {
    return error::Expired{"Telegram"};
  }
  // These concern one chat, not the session, so they become Missing and not Expired. They are
  // tested before the 401 check below, so a known name outranks the code.
  if (one_of(rpc.name, std::array<std::string_view, 4>{"CHAT_FORBIDDEN", "CHANNEL_PRIVATE", "CHANNEL_INVALID",
                                                        "CHAT_ID_INVALID"})) {
    return error::Missing{"Telegram no longer lets this account read it"};
  }
  // TDLib answers every request of a session that is no longer signed in with 401.
  if (rpc.code == 401) return error::Expired{"Telegram"};
  // The name is shown without the number split off it: code 400 with "SOMETHING_7" reads "Telegram
  // said SOMETHING (400)".
  return error::Service{fmt::format("Telegram said {} ({})", rpc.name, rpc.code)};
}

Error sign_in_sentence(std::string_view sentence) { return error::SignInAt{"Telegram", std::string(sentence)}; }

Error sign_in_error(const Failure& failure) {
  if (failure.kind == Failure::Kind::Rpc) {
    // Only the name decides here, not the code. Names without a sentence, and failures that aren't
    // Rpc, fall through to `service_error`.
    const auto name = read_error(failure.code, failure.message).name;
    if (name == "API_ID_INVALID" || name == "API_ID_PUBLISHED_FLOOD") {
      return sign_in_sentence(
          "Telegram didn't accept this copy of Pemrik's app \u2014 make your own at my.telegram.org and enter its "
          "api_id and api_hash when you connect Telegram");
    }
    if (name == "PHONE_CODE_EMPTY" || name == "PHONE_CODE_INVALID") {
      return sign_in_sentence("that code isn't right \u2014 check the latest one Telegram sent");
    }
    if (name == "PHONE_CODE_EXPIRED") {
      return sign_in_sentence(
          "that code has expired \u2014 start again for a new one (Telegram also cancels a code that was sent on in a "
          "chat)");
    }
    if (name == "PHONE_NUMBER_BANNED" || name == "PHONE_NUMBER_INVALID") {
      return sign_in_sentence(
          "Telegram doesn't know that number \u2014 enter it with its country code, like +1 555 010 0100");
    }
  }
  return service_error(failure);
}

}  // namespace pemrik_sync::telegram::client
