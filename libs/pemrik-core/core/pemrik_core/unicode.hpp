// The core's Unicode text steps, for everything from the settings rules to recall: UTF-8
// checked and mended, code-point walks, trimming and splitting at Unicode white space, and
// full lower-casing. Drive names, name patterns, document readers, importers, recall and the
// search box all use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::unicode {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), and the length of their longest well-formed start.
bool is_valid_utf8(std::string_view text);
std::size_t valid_prefix(std::string_view text);
// That length, and whether that start holds a character past Latin-1 (from U+0100 on): text
// without one lower-cases its letters into no ASCII but those of ASCII. Checked 32 bytes at
// a time where the processor can.
struct Utf8Prefix {
  std::size_t length = 0;
  bool past_latin1 = false;
};
Utf8Prefix utf8_prefix(std::string_view text);
// The same a byte at a time (ASCII runs skipped whole) from `from`, which must begin a
// character of a well-formed start; the check the wide one is held to.
Utf8Prefix utf8_prefix_bytewise(std::string_view text, std::size_t from = 0);
// Text that may hold bytes that are not UTF-8, made valid with U+FFFD for each bad sequence.
std::string valid_utf8(std::string_view bytes);
// The code points of valid UTF-8 text (invalid bytes become U+FFFD).
std::u32string code_points(std::string_view text);
// One code point as UTF-8; a surrogate or a value past U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);  // the Unicode White_Space property
bool is_alphanumeric(char32_t c);  // Alphabetic, or a numeric category (Nd, Nl, No)

// Without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The pieces between runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text);
// Those pieces joined by single spaces: every run of white space one space, none at the ends.
std::string collapse_white_space(std::string_view text);
// The first `count` characters of a UTF-8 text (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count);
// Full Unicode lower-casing of the whole text (a final sigma lowers as such).
std::string lower(std::string_view text);
// The same in the user's locale (LANG and the like), as ICU's default: I lowers to ı in Turkish.
std::string lower_in_default_locale(std::string_view text);
// Full Unicode upper-casing of the whole text (ß becomes SS).
std::string upper(std::string_view text);
// The text in Normalization Form C; the same bytes when it already is.
std::string nfc(std::string_view text);
// Full lower-casing of one character, which may give several.
std::u32string lower_char(char32_t c);

// ASCII-only case steps for protocol words, header names, labels and file extensions: only
// A-Z fold, every other byte (UTF-8 included) compares as it is.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);
// Whether the text starts with the prefix, which is given in lower case.
bool ascii_istarts_with(std::string_view text, std::string_view lower_prefix);
bool ascii_iends_with(std::string_view text, std::string_view lower_suffix);
// Without ASCII white space (space, tab, line breaks, form feed) at either end.
std::string_view ascii_trim(std::string_view text);
// The lines of a text, a carriage return before each line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace pemrik_core::unicode
