// The content security policy the app scheme sends with the page. Scripts may come only
// from the app itself and must match the hashes of the embedded bundles, so an injected
// inline script never runs; the page reaches the program through the command bridge and so
// needs no connection source beyond its own origin.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pemrik_desktop::window {

// The page's own policy, before the script sources.
inline constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; object-src blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'";

// The scripts a page may run: its own hash list (empty for "/index.html": the page has no
// inline scripts), then the bundles' hashes.
std::span<const std::string_view> page_script_hashes(std::string_view path);

// The policy sent with a page: the base policy, then "script-src 'self'" and the hashes.
std::string served_policy(std::span<const std::string_view> page_hashes,
                          std::span<const std::string_view> bundle_hashes);

}  // namespace pemrik_desktop::window
