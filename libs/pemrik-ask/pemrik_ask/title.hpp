// Chat titles: what a model's reply holds as a title once the marks models put around it are
// gone, and the question's first words when no usable title comes back. `Asker::title` asks
// the provider; the desktop stores the result as a new chat's title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_ask {

// The title inside a model's reply, if there is one: its first non-blank line without quotes,
// "#", "*" or a "Title:" prefix, without closing full stops, at most 60 characters.
std::optional<std::string> clean_title(std::string_view reply);
// The question's first six words joined by single spaces, or "New chat".
std::string fallback_title(std::string_view question);

}  // namespace pemrik_ask
