// Text of OpenDocument files (.odt, .ods, .odp and their templates) on a drive: the body
// with tables inline, one "Sheet: {name}" section per spreadsheet table, one "Slide {n}"
// section per presentation page with its notes, and last the page headers and footers.
#pragma once

#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract::opendoc {

Text text(std::string_view bytes);

// A row or column repeat count from the attribute: at least 1.
std::uint64_t repeat(const xml::Element& element, std::string_view attribute);

// The value a typed table cell shows (numbers, percentages, dates, times, booleans).
std::optional<std::string> cell_value(const xml::Element& element);

}  // namespace pemrik_core::extract::opendoc
