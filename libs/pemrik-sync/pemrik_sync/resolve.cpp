/*
 * Finds connections by comparing a name with the settings, either as provider and account or as an
 * account alone. The search is done in resolve, and resolve_one adds the demand for a single
 * match.
 */
#include "pemrik_sync/resolve.hpp"

#include <fmt/format.h>

namespace pemrik_sync {

Result<std::vector<pemrik_core::config::Connection>> resolve(const pemrik_core::config::Config& settings,
                                                              std::string_view name) {
  // Only the first colon splits, so the account may hold more of them. A known provider settles
  // the search, found or not; with an unknown one the whole name is compared as an account.
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    const auto service = name.substr(0, colon);
    if (pemrik_core::config::services_for(service)) {
      if (const auto* found = settings.connection_for(service, name.substr(colon + 1))) {
        return std::vector{*found};
      }
      return fail(error::NotConnected{std::string(name)});
    }
  }
  std::vector<pemrik_core::config::Connection> found;
  for (const auto& connection : settings.connection) {
    if (pemrik_core::config::same_account(connection.account, name)) found.push_back(connection);
  }
  if (found.empty()) return fail(error::NotConnected{std::string(name)});
  return found;
}

Result<pemrik_core::config::Connection> resolve_one(const pemrik_core::config::Config& settings,
                                                     std::string_view name) {
  auto found = resolve(settings, name);
  if (!found) return fail(found.error());
  if (found->size() == 1) return std::move(found->front());
  std::vector<std::string> keys;
  for (const auto& connection : *found) keys.push_back(connection.key());
  // Two matches read as "first key or second key".
  return fail(error::Ambiguous{std::string(name), fmt::format("{}", fmt::join(keys, " or "))});
}

}  // namespace pemrik_sync
