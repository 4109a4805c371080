// JSON strings written directly, byte for byte as the JSON library writes them compactly, for
// the lines written on every tool call (answers to AI apps, activity entries) without
// building a JSON tree first; and the nesting check that JSON from outside passes before it
// is parsed (MCP messages, AI services' answers).
#pragma once

#include <string>
#include <string_view>

namespace pemrik_core::json_text {

// Appends the text as a JSON string: the quote, the backslash and the controls below U+0020
// escaped (\b \f \n \r \t, the rest as \u00xx), everything else as it is. False, with `out`
// partly written, when the text is not well-formed UTF-8: the caller then has the JSON
// library write it, mending what is not UTF-8.
bool append_string(std::string& out, std::string_view text);

// Whether the text opens at most `most` arrays and objects at once, counted outside strings:
// exact for valid JSON, and invalid JSON fails to parse whatever this says.
bool nests_within(std::string_view text, int most);

}  // namespace pemrik_core::json_text
