/*
 * Keeps one process-wide table per service, all guarded by a single mutex. Installing swaps in a
 * whole table, and the getters hand out copies, so callers run the functions without holding the
 * lock, and a later install leaves copies already taken unchanged. The start day of the recent
 * mail window is also worked out here.
 */
#include "pemrik_sync/services.hpp"

#include <ctime>
#include <mutex>

namespace pemrik_sync::services {
namespace {

struct Installed {
  std::mutex lock;
  GoogleParts google;
  GitHub github;
  Spotify spotify;
  Telegram telegram;
  WhatsApp whatsapp;
  Mcp mcp;
};

// Built on first use, so an install during static initialisation elsewhere still finds it ready.
Installed& installed() {
  static Installed value;
  return value;
}

// Replaces rather than merges: functions left empty in the new table end up empty here.
template <typename T> void put(T Installed::* slot, T table) {
  auto& all = installed();
  std::lock_guard hold(all.lock);
  all.*slot = std::move(table);
}

// The copy is complete before the lock is released.
template <typename T> T take(T Installed::* slot) {
  auto& all = installed();
  std::lock_guard hold(all.lock);
  return all.*slot;
}

}  // namespace

Error not_built(std::string_view name) {
  return error::Service{std::string(name) + " isn't available in this build yet"};
}

std::chrono::year_month_day window_start(std::uint32_t days) {
  if (days == 0) return std::chrono::year_month_day{std::chrono::year::max(), std::chrono::December, std::chrono::day(31)};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The local date is treated as a plain calendar day, so clock changes cannot shift the
  // subtraction: 3 March 2025 less 7 days gives 24 February.
  const std::chrono::sys_days today = std::chrono::year_month_day{
      std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
      std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  return std::chrono::year_month_day{today - std::chrono::days(days)};
}

void install(GoogleParts parts) { put(&Installed::google, std::move(parts)); }
void install(GitHub github) { put(&Installed::github, std::move(github)); }
void install(Spotify spotify) { put(&Installed::spotify, std::move(spotify)); }
void install(Telegram telegram) { put(&Installed::telegram, std::move(telegram)); }
void install(WhatsApp whatsapp) { put(&Installed::whatsapp, std::move(whatsapp)); }
void install(Mcp mcp) { put(&Installed::mcp, std::move(mcp)); }

GoogleParts google_parts() { return take(&Installed::google); }
GitHub github() { return take(&Installed::github); }
Spotify spotify() { return take(&Installed::spotify); }
Telegram telegram() { return take(&Installed::telegram); }
WhatsApp whatsapp() { return take(&Installed::whatsapp); }
Mcp mcp() { return take(&Installed::mcp); }

}  // namespace pemrik_sync::services
