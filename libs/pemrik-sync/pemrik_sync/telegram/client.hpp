// A signed-in Telegram account as the sync reads it: the stored session opened in its own
// TDLib helper, checked to be still signed in, its chats listed (the main list, then the
// archive) and their history read in pages. The sync engine's account run opens one per run
// and the disconnect signs the session out with `sign_out`.
#pragma once

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/telegram/chat_sync.hpp"
#include "pemrik_sync/telegram/connection.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::telegram::client {

class Telegram final : public services::TelegramClient, public Source {
public:
  // Restores the session and opens it; a session TDLib refuses to open is Expired.
  static Result<std::unique_ptr<Telegram>> open(const pemrik_core::config::TelegramApp& app, std::string_view saved,
                                                std::stop_token stop, Connection::Options options = {});

  Status check() override;
  Result<std::vector<services::PartResult>> sync(const services::TelegramSync& run) override;
  Result<std::vector<Chat>> chats() override;
  Result<std::vector<text::Incoming>> page(const Chat& chat, std::int32_t id, bool newer, std::size_t limit) override;

  // The TDLib chat id of a listed chat.
  Result<std::int64_t> peer(const Chat& chat);

private:
  Telegram(std::unique_ptr<Connection> connection, std::stop_token stop)
      : connection_(std::move(connection)), stop_(std::move(stop)) {}
  Answer call(nlohmann::json request) { return connection_->call(std::move(request), stop_); }
  std::vector<Answer> call_all(std::vector<nlohmann::json> requests) {
    return connection_->call_all(std::move(requests), stop_);
  }
  std::optional<std::string> sender_name(const nlohmann::json& sender);
  Result<std::vector<nlohmann::json>> history(std::int64_t chat_id, std::int64_t from, int offset, int limit);

  std::unique_ptr<Connection> connection_;
  std::stop_token stop_;
  std::mutex peers_mutex_;
  std::vector<std::int64_t> peers_;
  std::map<std::string, std::optional<std::string>> names_;
};

// Opens the stored session and logs it out at Telegram; its folder goes either way.
Status sign_out(const pemrik_core::config::TelegramApp& app, std::string_view saved, std::stop_token stop);

// Removes the folder of a stored session; nothing for text that names none.
void forget(std::string_view saved);

}  // namespace pemrik_sync::telegram::client
