/*
 * Starts and stops the web server under the lock of the shared web state, which holds the running
 * access, the last failure and a generation number. Each open or close raises that number, and a
 * successful open puts a watcher on the pool that remembers its own. A watcher that finds another
 * number ends without touching the newer server.
 */
#include "pemrik_desktop/web.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"

#include "pemrik_core/features.hpp"
#include "pemrik_mcp/web/access.hpp"

#include <chrono>
#include <thread>

namespace pemrik_desktop {
namespace {

constexpr auto kWatchEvery = std::chrono::milliseconds(200);

std::expected<std::unique_ptr<pemrik_mcp::web::WebAccess>, std::string> start(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return std::unexpected(drive.error());
  auto settings = drive->config();
  if (!settings) return std::unexpected(err(settings.error()));
  auto mode = pemrik_core::features::setting(*settings, "web_access");
  if (!mode) return std::unexpected(err(mode.error()));
  if (mode->value == "relay") return std::unexpected(err(pemrik_mcp::web::WebError(pemrik_mcp::web::error::RelayNotSetUp{})));
  if (mode->value != "ngrok")
    return std::unexpected("Web access is turned off for this Pemrik (the web_access feature is \"off\").");
  auto token = desktop.state().secrets->get("ngrok:authtoken");
  if (!token) return std::unexpected(err(token.error()));
  // Two levels: the outer value says whether the secret could be read, the inner one whether a
  // token is stored.
  if (!*token) return std::unexpected("Paste your ngrok token first (step 2 below).");
  auto access = pemrik_mcp::web::WebAccess::start_ngrok(drive->root(), **token);
  if (!access) return std::unexpected(err(access.error()));
  return std::move(*access);
}

// Polls the running web access of that start until it is replaced or its agent exits; then
// it stops the server and records the failure.
void watch(Desktop& desktop, std::uint64_t generation) {
  desktop.pool().submit([&desktop, generation] {
    // Lasts for the whole watch, so the pool can start another worker for queued jobs meanwhile.
    Waiting idle;
    while (!desktop.stopping().stop_requested()) {
      std::this_thread::sleep_for(kWatchEvery);
      // Taken after the sleep and released each round, so opening and closing get their turn
      // between polls.
      auto web = desktop.state().web_state.lock();
      if (web->generation != generation || !web->running) return;
      if (auto why = web->running->ended()) {
        web->running->stop();
        web->running.reset();
        web->last_error = err(pemrik_mcp::web::WebError(pemrik_mcp::web::error::Unreachable{*why}));
        return;
      }
    }
  });
}

}  // namespace

std::expected<void, std::string> open_web(Desktop& desktop) {
  auto web = desktop.state().web_state.lock();
  // The move leaves `running` null, so a failed start below leaves no stopped server behind.
  if (auto running = std::move(web->running)) running->stop();
  ++web->generation;
  auto started = start(desktop);
  if (!started) {
    web->last_error = started.error();
    return std::unexpected(started.error());
  }
  web->running = std::move(*started);
  web->last_error.reset();
  watch(desktop, web->generation);
  return {};
}

void close_web(Desktop& desktop) {
  auto web = desktop.state().web_state.lock();
  if (auto running = std::move(web->running)) running->stop();
  // Without this, a watcher could miss a close followed by an open between two polls.
  ++web->generation;
  web->last_error.reset();
}

}  // namespace pemrik_desktop
