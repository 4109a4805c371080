/*
 * Lays out the cells of old and binary Excel workbooks as text, and turns date serials and error
 * codes into what a reader would see. Both workbook formats are first read into the same list of
 * sheets, so one routine writes them all. It streams each sheet's cells into a table and appends
 * that as a section. The number-format helpers sort formats into plain numbers, dates or times,
 * and durations.
 */
#include "pemrik_core/extract/legacy_spreadsheet.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/number_format.hpp"
#include "pemrik_core/extract/workbook_records.hpp"

#include <fmt/format.h>

#include <cmath>

namespace pemrik_core::extract::legacy {
namespace {

Text workbook_text(std::expected<std::vector<SheetCells>, std::string> workbook) {
  if (!workbook) return std::unexpected("could not read the workbook: " + workbook.error());
  std::string out;
  for (const auto& sheet : *workbook) {
    office::Rows rows;
    std::optional<std::uint32_t> last_row;
    sheet.cells([&](std::uint32_t row, std::uint32_t column, std::string_view text) {
      // A row is closed only when a cell of another row arrives; finish closes the last one. The
      // optional keeps a first row 0 from being taken for a change.
      if (last_row && *last_row != row) rows.end_row();
      last_row = row;
      rows.cell(column, text);
      // Tells the cell reader whether there is still room, counting earlier sheets and the current
      // table.
      return out.size() + rows.size() < kMaxDocument;
    });
    office::add_section(out, fmt::format("Sheet: {}", office::one_line(sheet.name)), std::move(rows).finish());
  }
  return out;
}

}  // namespace

// Gives 0 for a plain number, 1 for a date or time of day, and 2 for a duration.
int numeric_kind(std::string_view code) {
  switch (office::shown_by_code(code)) {
    case office::Shown::Date:
    case office::Shown::DateTime:
      return 1;
    case office::Shown::Time: {
      // Elapsed-time brackets such as [h]:mm mark a duration; other times are times of day.
      auto open = code.find('[');
      if (open != std::string_view::npos && open + 1 < code.size()) {
        char c = code[open + 1];
        if (c == 'h' || c == 'H' || c == 'm' || c == 'M' || c == 's' || c == 'S') return 2;
      }
      return 1;
    }
    default:
      return 0;
  }
}

int numeric_kind(std::uint32_t id) {
  switch (office::shown_by_builtin(id)) {
    case office::Shown::Date:
    case office::Shown::DateTime:
      return 1;
    case office::Shown::Time:
      // A built-in format comes as an id without a code to search for brackets; 46 is the
      // elapsed-time one, [h]:mm:ss.
      return id == 46 ? 2 : 1;
    default:
      return 0;
  }
}

std::string moment(const Moment& cell) {
  const double v = cell.serial;
  // A serial below 1 has no whole day, so only its time is shown: 0.5 gives 12:00.
  if (cell.duration || v < 1) return office::clock(v);
  // Written as a negated test so that NaN is caught as well; the bound also keeps the cast to
  // int64 below in range.
  if (!(v < 2'958'466.0 * 2)) return office::number(v);
  // Rounding the whole serial before splitting lets a time just short of midnight carry into the
  // next day instead of showing 24:00.
  const double seconds_total = std::round(v * 86400.0);
  std::int64_t seconds = static_cast<std::int64_t>(seconds_total);
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Excel's 1900 system counts a 29 February 1900 that never was, so the starting day moves back
  // by one from serial 61 on: 59 is 28 February and 61 is 1 March. In the 1904 system day 0 is 1
  // January 1904.
  std::int64_t start = cell.date1904 ? calendar::days_from_civil(1904, 1, 1)
                                     : (days < 61 ? calendar::days_from_civil(1899, 12, 31)
                                                  : calendar::days_from_civil(1899, 12, 30));
  std::string text = calendar::civil_date(start + days);
  const std::int64_t hour = rest / 3600, minute = (rest / 60) % 60, second = rest % 60;
  if (second != 0) text += fmt::format(" {:02}:{:02}:{:02}", hour, minute, second);
  else if (hour != 0 || minute != 0) text += fmt::format(" {:02}:{:02}", hour, minute);
  return text;
}

std::string error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#DATA!";
    default: return "#N/A";
  }
}

Text sheets(std::string_view bytes) { return workbook_text(biff8_sheets(bytes)); }
Text binary_sheets(std::string_view bytes) { return workbook_text(biff12_sheets(bytes)); }

}  // namespace pemrik_core::extract::legacy
