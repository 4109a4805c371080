// JSON strings written directly, byte for byte as the JSON library writes them compactly, for
// the lines written on every tool call (answers to AI apps, activity entries, import ledgers)
// without building a JSON tree first, and TOML basic strings for the settings file; and the
// nesting check that JSON from outside passes before it
// is parsed (MCP messages, AI services' answers).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::json_text {

// Appends the text as a JSON string: the quote, the backslash and the controls below U+0020
// escaped (\b \f \n \r \t, the rest as \u00xx), everything else as it is. False, with `out`
// partly written, when the text is not well-formed UTF-8: the caller then has the JSON
// library write it, mending what is not UTF-8.
bool append_string(std::string& out, std::string_view text);
// Whether the text goes into a JSON string as it is, with no escape: ASCII from U+0020 on,
// with neither quote nor backslash.
bool is_plain(std::string_view text);
// The same for any text: what is not well-formed UTF-8 is written as the JSON library writes
// it, each broken sequence as U+FFFD (manifests, ledgers and requests to AI services).
void append_mended_string(std::string& out, std::string_view text);
// The same as a TOML basic string, which takes the same escapes and one more: DEL (U+007F) is
// a control there too. Its \u escapes have capital hex digits (\u001F), as the settings file
// has them.
bool append_toml_string(std::string& out, std::string_view text);

// Whether the text opens at most `most` arrays and objects at once, counted outside strings:
// exact for valid JSON, and invalid JSON fails to parse whatever this says.
bool nests_within(std::string_view text, int most);

// The longest string value of a JSON text, taken out of it: `value` holds the string's
// content unescaped, `rest` the text with that string left empty (`""`), and the string was
// the `ordinal`-th string value (keys not counted, from 0) in the text's order.
struct Lifted {
  std::size_t ordinal = 0;
  std::string value;
  std::string rest;
};
// Lifts the longest string value when it holds at least `at_least` bytes and is well-formed
// (valid escapes, no raw controls, UTF-8); the text's own buffer becomes the value, so a
// message carrying a file is never held twice. Absent, the text untouched, otherwise.
std::optional<Lifted> lift_longest_string(std::string& text, std::size_t at_least);

}  // namespace pemrik_core::json_text
