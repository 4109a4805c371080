// How a number stored in an Excel workbook on a drive is shown: plainly, as a percentage, a
// date, a date and time, or a time, as its cell style's number format says, in the 1900 or
// 1904 date system. Used by the spreadsheet reader for every numeric cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::extract::office {

enum class Shown : std::uint8_t { Plain = 0, Percent = 1, Date = 2, DateTime = 3, Time = 4 };

// The display kind of each cell format of a workbook, by style index.
struct Styles {
  std::vector<Shown> kinds;

  static Styles read(std::string_view xml);
  // Plain for an index beyond the list.
  Shown at(std::uint64_t index) const { return index < kinds.size() ? kinds[index] : Shown::Plain; }
};

Shown shown_by_code(std::string_view code);
Shown shown_by_builtin(std::uint32_t id);

// The text of a numeric cell value for its display kind.
std::string shown_text(Shown kind, double value, bool date1904);

}  // namespace pemrik_core::extract::office
