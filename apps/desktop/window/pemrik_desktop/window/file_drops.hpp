// Files dragged onto the window from the desktop. The view's own drag handling is kept for
// drags inside the page; a drag from outside is taken here and becomes four events for the
// page ("drag-enter" with the paths and position, "drag-over", "drag-drop" with the paths,
// "drag-leave"), positions in physical pixels. A drop never navigates the view. The dropped
// paths are handed over first, so the commands accept them as files the user chose.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::window {

using SendEvent = std::function<void(std::string_view event, std::string_view payload_json)>;
// Called on the main thread with the paths of each drop, before its "drag-drop" event.
using Dropped = std::function<void(const std::vector<std::string>& paths)>;

void take_file_drops(WebKitWebView* view, SendEvent send, Dropped dropped);

// The JSON payload of a drop event: the dropped paths and the position, widget pixels times
// the scale factor. `with_paths` is false for the events that carry only the position.
std::string drop_payload(const std::vector<std::string>& paths, double x, double y, int scale, bool with_paths);

}  // namespace pemrik_desktop::window
