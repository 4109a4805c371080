// The text of a zip archive in the drive: every readable member under a heading with its
// name, then a list of the members that hold no readable text. Members are read through
// extraction itself, so documents, pictures and plain text inside a zip all give text.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <string_view>

namespace pemrik_core::extract::zipped {

inline constexpr std::size_t kMaxMembers = 10000;

Text text(std::string_view bytes);

}  // namespace pemrik_core::extract::zipped
