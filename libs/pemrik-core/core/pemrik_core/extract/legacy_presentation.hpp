// Text of PowerPoint 97-2003 presentations (.ppt, .pps) on a drive: every text atom of the
// "PowerPoint Document" stream in file order, masters and handouts left out, consecutive
// repeats dropped, one blank line between texts.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::extract::legacy {

Text slides(std::string_view bytes);

// Appends the texts of the records in `range` to `texts`, entering containers to depth 32.
void text_records(std::string_view range, std::vector<std::string>& texts, unsigned depth);

}  // namespace pemrik_core::extract::legacy
