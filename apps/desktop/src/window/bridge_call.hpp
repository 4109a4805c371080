// What the page posts to call a command: the JSON text {"cmd": name, "args": {...}}, read
// here into the name and the argument object the dispatcher takes. Also the checks that
// keep the bridge to the app's own page, and the payload of a file drop.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::window {

struct BridgeCall {
  std::string name;
  std::string args_json;  // always a JSON object
};

// The call in a posted text, or the sentence the page's promise is rejected with.
std::expected<BridgeCall, std::string> read_bridge_call(std::string_view text);

// Whether an address is a page of the app's origin (for example "pemrik://app"): the origin
// itself followed by "/" and anything.
bool shows_origin(std::string_view uri, std::string_view origin);

// The JSON payload of a drop event: the local paths of the dropped "file:" addresses (others
// are left out) and the position in physical pixels. `with_paths` is false for the events
// that carry only the position.
std::string drop_payload(const std::vector<std::string>& paths, double x, double y, int scale, bool with_paths);

}  // namespace pemrik_desktop::window
