/*
 * Words the failure for an unrecognised part name, quoting the name as JSON so that odd characters
 * show escaped.
 */
#include "pemrik_sync/account_session.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync {

Error unknown_part(std::string_view service, std::string_view part) {
  return error::Service{fmt::format("{} has nothing called {}", service, nlohmann::json(std::string(part)).dump())};
}

}  // namespace pemrik_sync
