/*
 * Fills a table with this module's open, sign-out, sign-in start and forget functions and hands it
 * to `services::install`, through which the engine reaches them.
 */
#include "pemrik_sync/telegram/install.hpp"

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/telegram/client.hpp"
#include "pemrik_sync/telegram/sign_in.hpp"

namespace pemrik_sync::telegram {

void install() {
  services::Telegram table;
  table.open = [](const pemrik_core::config::TelegramApp& app, std::string_view session,
                  std::stop_token stop) -> Result<std::unique_ptr<services::TelegramClient>> {
    auto opened = client::Telegram::open(app, session, std::move(stop));
    if (!opened) return fail(opened.error());
    // The table deals in the interface type, so the concrete pointer is moved into a base pointer
    // and ownership passes to the caller. `start` does the same.
    return std::unique_ptr<services::TelegramClient>(std::move(*opened));
  };
  table.sign_out = client::sign_out;
  table.start = [](const pemrik_core::config::TelegramApp& app, std::string_view phone,
                   std::stop_token stop) -> Result<std::unique_ptr<services::TelegramSignIn>> {
    auto started = client::SignIn::start(app, phone, std::move(stop));
    if (!started) return fail(started.error());
    return std::unique_ptr<services::TelegramSignIn>(std::move(*started));
  };
  table.forget = client::forget;
  services::install(std::move(table));
}

}  // namespace pemrik_sync::telegram
