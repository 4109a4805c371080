// Turning the bytes of drive files, mail parts, web pages and RTF runs into UTF-8 text:
// byte-order marks, damaged UTF-8, the older single-byte default and the encodings that
// documents name by their WHATWG labels. The drive tools call these on every text file they
// read; the document readers call them on every encoded run. Decoding never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract {

// Any bytes as text: a byte-order mark decides first (and is dropped), then valid UTF-8 is
// kept, UTF-8 with damage gets U+FFFD for each bad sequence, and anything else is read as
// windows-1252.
std::string decode_text(std::string_view bytes);
// The same for bytes the caller gives up: valid UTF-8 without a mark is handed back as it is.
std::string decode_text(std::string&& bytes);

// The decoded text of a file in an older encoding; absent for UTF-8 text or a read failure.
// A file below `root` (when given) is opened from the root following no link.
std::optional<std::string> older_encoding_text(const std::filesystem::path& real,
                                               const std::filesystem::path& root = {});
// The same for bytes already read.
std::optional<std::string> older_encoding_of(std::string_view bytes);

// Whether bytes are not usable as they stand as UTF-8 text (mirrors decode_text's choice).
bool needs_decoding(std::string_view bytes);

// The canonical WHATWG name of the encoding a label names ("latin1" -> "windows-1252"),
// compared without ASCII case and ignoring surrounding white space; absent for unknown labels.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Bytes in a named encoding (a canonical name from encoding_for_label), each malformed or
// unmapped sequence becoming U+FFFD; no byte-order mark handling.
std::string decode_with(std::string_view encoding, std::string_view bytes);

// As decode_with, but a byte-order mark at the start overrides the encoding and is dropped.
std::string decode_labelled(std::string_view encoding, std::string_view bytes);

}  // namespace pemrik_core::extract
