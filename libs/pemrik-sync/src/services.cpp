/*
 * Keeps one process-wide table per service, which install() replaces and the getters copy out. All
 * tables share a single mutex, held just for the move or the copy. A getter called before its
 * install() returns the default-constructed table, and a copy already taken does not change when a
 * later install() replaces the table.
 */
#include "pemrik_sync/services.hpp"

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

Installed& installed() {
  // Built on first use, so an install() that runs during another file's static initialisation
  // still finds it ready.
  static Installed value;
  return value;
}

template <typename T> void put(T Installed::* slot, T table) {
  auto& all = installed();
  std::lock_guard hold(all.lock);
  all.*slot = std::move(table);
}

template <typename T> T take(T Installed::* slot) {
  auto& all = installed();
  std::lock_guard hold(all.lock);
  // Returned by value: the copy is made before the lock is released, and a reference would let
  // callers read the table while put() overwrites it.
  return all.*slot;
}

}  // namespace

Error not_built(std::string_view name) {
  return error::Service{std::string(name) + " isn't available in this build yet"};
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
