// Text of Excel workbooks (.xlsx, .xlsm, .xltx, .xltm) on a drive: one "Sheet: {name}"
// section per worksheet in workbook order, a tab-separated line per non-empty row, cells
// shown through their number formats, formulas without a stored value as "=...".
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pemrik_core::extract::office {

Text sheets(std::string_view bytes);

// The zero-based column of a cell reference such as "BC12" (1 to 3 letters), if it has one.
std::optional<std::uint64_t> reference_column(std::string_view reference);

}  // namespace pemrik_core::extract::office
