// Text of Word documents (.docx, .docm, .dotx, .dotm) on a drive: the body, then footnotes,
// endnotes and comments, then page headers and footers, as [Heading] sections. Also the
// paragraph walker that the presentation reader uses for slides and notes.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_core::extract::office {

// Element local name and attribute local name whose value is written before the element's text.
using Label = std::pair<std::string_view, std::string_view>;

// The visible text of an Office Open XML part of paragraphs, runs and text elements: one line
// per paragraph; `skip` names an element whose whole subtree is left out.
std::string paragraphs(std::string_view xml, std::optional<std::string_view> skip = std::nullopt,
                       std::optional<Label> label = std::nullopt);

Text word(std::string_view bytes);

}  // namespace pemrik_core::extract::office
