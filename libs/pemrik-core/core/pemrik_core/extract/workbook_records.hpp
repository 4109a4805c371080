// The record readers of binary Excel workbooks found on a drive: BIFF8 inside the compound
// file of an .xls, BIFF12 inside the zip package of an .xlsb. Each lists the sheets and
// gives each sheet's cells, already made text, to the spreadsheet layout.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::extract::legacy {

// Called with a cell's row, column and text; answers whether to go on.
using CellSink = std::function<bool(std::uint32_t row, std::uint32_t column, std::string_view text)>;

struct SheetCells {
  std::string name;
  // Gives the sheet's cells in order: row by row for BIFF8, in storage order for BIFF12.
  // False when the sheet cannot be read.
  std::function<bool(const CellSink&)> cells;
};

// The sheets of a workbook in workbook order, or the reader's description of the failure.
// The bytes must stay alive while the sheets' cells are read.
std::expected<std::vector<SheetCells>, std::string> biff8_sheets(std::string_view bytes);
std::expected<std::vector<SheetCells>, std::string> biff12_sheets(std::string_view bytes);

// How a numeric cell with this format is shown: 0 plain, 1 date-time, 2 duration.
int numeric_kind(std::string_view format_code);
int numeric_kind(std::uint32_t builtin_id);

}  // namespace pemrik_core::extract::legacy
