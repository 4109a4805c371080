// Turning a search pattern from an AI app into plain words that remote services can search
// for, when the pattern is simple enough to say as words; used by the live accounts.
#pragma once

#include "pemrik_core/live/source.hpp"

#include <optional>
#include <string_view>

namespace pemrik_core::live {

std::optional<Terms> terms_for(std::string_view pattern, bool regex);

}  // namespace pemrik_core::live
