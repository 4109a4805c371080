// The text of a saved web archive: the pages of its frames, each decoded in the encoding it
// names and laid out as text, frames before their sub-frames. Reached through extraction.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <string_view>

namespace pemrik_core::extract::webarchive {

Text text(std::string_view bytes);

}  // namespace pemrik_core::extract::webarchive
