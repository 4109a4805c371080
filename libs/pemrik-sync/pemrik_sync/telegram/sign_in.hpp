// A Telegram sign-in across the connection screen's steps: the phone number (a new session
// folder and helper), the login code, the two-step password, then `finish`, which names the
// account and gives the keychain text of its session. A sign-in dropped before it finished
// removes its folder. The desktop's telegram_* commands and sync-driver drive it.
#pragma once

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/telegram/connection.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pemrik_sync::telegram::client {

// The phone text as it is sent: its ASCII digits and "+" signs; refused when, without the
// leading "+" signs, fewer than 6 are left.
Result<std::string> phone_text(std::string_view typed);
// The digits of a typed code.
std::string code_text(std::string_view typed);
// The password without the line breaks at its end.
std::string password_text(std::string_view typed);

struct User {
  std::int64_t id = 0;
  std::string username, first_name, last_name, phone;
};

// The account name of a signed-in user: the export's naming rule, else the id in decimal.
std::string account_name(const User& user);

class SignIn final : public services::TelegramSignIn {
public:
  static Result<std::unique_ptr<SignIn>> start(const pemrik_core::config::TelegramApp& app, std::string_view phone,
                                               std::stop_token stop, Connection::Options options = {});
  ~SignIn() override;

  Result<services::TelegramStep> code(std::string_view code, std::stop_token stop) override;
  Result<services::TelegramStep> password(std::string_view password, std::stop_token stop) override;
  Result<std::pair<std::string, std::string>> finish() override;

private:
  struct WantsCode {};
  struct WantsPassword { std::string hint; };
  struct Spent {};
  struct SignedIn { User user; };
  using Wants = std::variant<WantsCode, WantsPassword, Spent, SignedIn>;

  SignIn(StoredSession session, std::unique_ptr<Connection> connection)
      : session_(std::move(session)), connection_(std::move(connection)) {}
  // Where TDLib's state leads after a step it accepted.
  Result<services::TelegramStep> follow(std::stop_token stop);

  Wants wants_ = WantsCode{};
  StoredSession session_;
  std::unique_ptr<Connection> connection_;
  bool kept_ = false;
};

}  // namespace pemrik_sync::telegram::client
