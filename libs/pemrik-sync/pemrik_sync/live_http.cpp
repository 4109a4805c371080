/*
 * Keeps the client in a function-local static, so threads racing to make the first call still
 * build it once and share it.
 */
#include "pemrik_sync/live_http.hpp"

namespace pemrik_sync::live {

const pemrik_core::net::Client& http() {
  static const pemrik_core::net::Client client = [] {
    pemrik_core::net::Settings settings;
    settings.limits.connect = std::chrono::seconds(10);
    settings.limits.between_reads = std::chrono::seconds(60);
    settings.user_agent = "Pemrik/0.1.0";
    return pemrik_core::net::Client(std::move(settings));
  }();
  return client;
}

}  // namespace pemrik_sync::live
