// Text of Outlook messages (.msg) saved on a drive: a short header (From, To, Cc, Date,
// Subject), the body, then one [attachment: name] line per attachment with the text of
// the attachment under it, read through the extraction entry.
#pragma once

#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract::legacy {

// What the message reader uses of the extraction entry, handed in by it so that the two
// stay apart: a file name's kind, the binary test, text decoding, the text of a document of
// a kind, and HTML made text (400 columns wide).
struct MessageReaders {
  std::function<std::uint8_t(std::string_view name)> classify;
  std::function<bool(std::string_view bytes)> is_binary;
  std::function<std::string(std::string_view bytes)> decode_text;
  std::function<Text(std::string_view bytes, std::uint8_t kind)> extract;
  std::function<std::string(std::string_view text)> html_to_text;
};

Text message(std::string_view bytes, const MessageReaders& readers);

// A string property ("0037" for the subject...) of the message (storage empty) or of one of
// its attachment storages.
std::optional<std::string> property(const compound::Compound& file, std::string_view storage, std::string_view id,
                                    const std::function<std::string(std::string_view)>& decode);

// A Windows FILETIME as RFC 3339 text in UTC, when its day can be shown.
std::optional<std::string> filetime_text(std::uint64_t ticks);

}  // namespace pemrik_core::extract::legacy
