// Files dragged onto the window from the desktop. The view's own drag handling is kept for
// drags inside the page; a drag from outside is taken here and becomes four events for the
// page ("drag-enter" with the paths and position, "drag-over", "drag-drop" with the paths,
// "drag-leave"), positions in physical pixels. A drop never navigates the view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::window {

using SendEvent = std::function<void(std::string_view event, std::string_view payload_json)>;
// Told the paths of every drop before the page hears of it.
using DroppedPaths = std::function<void(const std::vector<std::string>& paths)>;

void take_file_drops(WebKitWebView* view, SendEvent send, DroppedPaths dropped = {});

// The JSON payload of a drop event: the dropped paths and the position, widget pixels times
// the scale factor. `with_paths` is false for the events that carry only the position.
std::string drop_payload(const std::vector<std::string>& paths, double x, double y, int scale, bool with_paths);

}  // namespace pemrik_desktop::window
