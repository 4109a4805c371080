// Text of Excel 97-2003 workbooks (.xls) and Excel binary workbooks (.xlsb) on a drive: one
// "Sheet: {name}" section per sheet with its rows as tab-separated lines. The two record
// readers (BIFF8 and BIFF12) hand their cells here already made text.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::extract::legacy {

// A date-time cell: a serial day number, whether it is a duration, and the date system.
struct Moment {
  double serial = 0;
  bool duration = false;
  bool date1904 = false;
};

std::string moment(const Moment& cell);

// The text of an Excel error code.
std::string error_text(std::uint8_t code);

Text sheets(std::string_view bytes);
Text binary_sheets(std::string_view bytes);

}  // namespace pemrik_core::extract::legacy
