// The content of a file an AI app adds: Base64 text as apps send it (wrapped in lines, padded
// or not, URL-safe, behind a data URL head), or a chat attachment fetched from its link by a
// fenced download that reaches only public https addresses. The add-file tool gets the bytes
// before the drive work; a refusal is the sentence the app reads.
#pragma once

#include "pemrik_mcp/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::drive {
class Drive;
}
namespace pemrik_core::vpath {
class VPath;
}

namespace pemrik_mcp::files {

// What an app reads once the file it added is saved: where, its size ("12 KB"), and why its
// text couldn't be made yet when it couldn't (a library that couldn't be loaded, say).
std::string saved_answer(const pemrik_core::drive::Drive& drive, const pemrik_core::vpath::VPath& path,
                         std::string_view size);

// The bytes of Base64 text, or the first fault found (`error::Base64`).
Result<std::string> decode_base64(std::string_view text);
// The same over the text itself, which then holds the bytes: a big file's content is never
// held twice. On failure the text is left part-way.
Result<void> decode_base64_in_place(std::string& text);

// The most bytes a download keeps: 256 MiB.
inline constexpr std::uint64_t kLargestDownload = 268'435'456;

// The bytes behind an attachment's link, or why not (`error::Download`): a fenced request of
// the program's HTTP client (`public_only`), so only public https addresses are reached, on
// every redirect and on every connection actually made, and no proxy is used.
Result<std::string> download(std::string_view link, std::uint64_t largest = kLargestDownload);

// The checks made before a request: the link may be fetched as written, and every address its
// host resolves to is public.
Result<void> check_public(std::string_view link);

// Whether the link may be fetched as written, without a look-up (`net::looks_public`).
bool looks_public(std::string_view link);

}  // namespace pemrik_mcp::files
