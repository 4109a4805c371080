/*
 * Turns the page's posted text into a command name and argument object, and builds drop payloads.
 */
#include "window/bridge_call.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_desktop::window {

std::expected<BridgeCall, std::string> read_bridge_call(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is refused like any
  // non-object.
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (call.is_discarded() || !call.is_object()) return std::unexpected("A command call must be a JSON object.");
  const auto name = call.find("cmd");
  if (name == call.end() || !name->is_string()) return std::unexpected("A command call must name its command.");
  // Missing or null arguments leave this "{}" in place.
  BridgeCall out{name->get<std::string>(), "{}"};
  const auto args = call.find("args");
  if (args != call.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("The arguments of command " + out.name + " must be an object.");
    // Invalid UTF-8 is replaced; the default handler would throw.
    out.args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return out;
}

bool shows_origin(std::string_view uri, std::string_view origin) {
  return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

std::string drop_payload(const std::vector<std::string>& paths, double x, double y, int scale, bool with_paths) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  if (with_paths) payload["paths"] = paths;
  // At scale 2, x 10.5 becomes 21.
  payload["position"] = {{"x", x * scale}, {"y", y * scale}};
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pemrik_desktop::window
