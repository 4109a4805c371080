// The content of a file an AI app adds: Base64 text as apps send it (wrapped in lines, padded
// or not, URL-safe, behind a data URL head). The add-file tool decodes it before the drive
// work; a refusal is the sentence the app reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pemrik_mcp::files {

// The bytes of Base64 text, or "the base64 content couldn't be read ({}); nothing was saved"
// with the first fault found.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace pemrik_mcp::files
