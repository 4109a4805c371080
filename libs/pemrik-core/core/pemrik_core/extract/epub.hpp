// Text of EPUB books on a drive: the title, then the content documents in reading order.
// Books whose chapters are enciphered (DRM) are refused with a message.
#pragma once

#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/package.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::extract::ebook {

// The bytes of one XHTML content document made plain text (decoded, 400 columns wide); the
// extraction entry hands in its HTML reader.
using HtmlText = std::function<std::string(std::string_view bytes)>;

Text text(std::string_view bytes, const HtmlText& html_text);

struct ReadingOrder {
  std::vector<std::string> members;
  std::optional<std::string> title;
};

std::expected<ReadingOrder, std::string> reading_order(office::Package& package);

std::string percent_decoded(std::string_view text);

}  // namespace pemrik_core::extract::ebook
