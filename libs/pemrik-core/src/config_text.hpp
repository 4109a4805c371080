// Small Unicode text steps that the settings rules and the feature switches share: trimming
// and splitting at Unicode white space, full lower-casing, and code-point walks. The settings
// modules include this; the drive tools' name patterns, the importers, recall and the
// search box use it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::config::text {

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);
// The code points of valid UTF-8 text (invalid bytes become U+FFFD).
std::u32string code_points(std::string_view text);
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);  // the Unicode White_Space property
bool is_alphanumeric(char32_t c);  // Alphabetic, or a numeric category (Nd, Nl, No)

// Without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The pieces between runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text);
// Full Unicode lower-casing of the whole text (a final sigma lowers as such).
std::string lower(std::string_view text);
// Full lower-casing of one character, which may give several.
std::u32string lower_char(char32_t c);

}  // namespace pemrik_core::config::text
