// The "pemrik" address scheme: "pemrik://app/…" serves the embedded front end, and only it,
// so nothing from the drive can ever run as the app. Each page goes out with the content
// policy; an unknown path or host gets 404.
#pragma once

#include "pemrik_desktop/window/asset_table.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace pemrik_desktop::window {

inline constexpr const char* kScheme = "pemrik";
inline constexpr const char* kAppOrigin = "pemrik://app";
inline constexpr const char* kAppPage = "pemrik://app/index.html";

// Registers the scheme on the context, marked secure, serving `table` with `policy`. Both
// must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy);

}  // namespace pemrik_desktop::window
