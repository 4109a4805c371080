// Unpacks one embedded asset for a request of the page: the Brotli stream is read in
// pieces of at most 4 KiB into a fresh buffer; nothing is kept between requests.
#pragma once

#include "pemrik_desktop/window/asset_table.hpp"

#include <expected>
#include <string>

namespace pemrik_desktop::window {

// The asset's bytes, or the sentence saying why its stream could not be read (a stream that
// ends early, is damaged, or gives more than the table says).
std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace pemrik_desktop::window
