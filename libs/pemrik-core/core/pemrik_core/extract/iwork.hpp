// Text of Pages, Numbers and Keynote documents on a drive: the body text, one [Slide]
// section per Keynote slide member, and one "Table: {name}" section per table with its
// cells read straight from the table's cell storage.
#pragma once

#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/iwork_archive.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::extract::iwork {

// The text of a preview PDF, handed in by the extraction entry for documents without IWA members.
using PdfText = std::function<Text(std::string_view bytes)>;

Text text(std::string_view bytes, const PdfText& pdf_text);

// Storage text cleaned: paragraph and line separators become line feeds, placeholders and
// control characters other than tab and line feed are dropped.
std::string storage_text(std::string_view text);

// The text of one table model object, or nothing when it has no cells or strings to show.
std::optional<std::string> table_text(const Archive& archive, const ObjectRecord& table, std::string& name);

// Seconds since 2001-01-01 UTC as "%Y-%m-%d", with " %H:%M" when not midnight.
std::optional<std::string> date(double seconds);

// The text of a decimal128 number given its low and high 64-bit words.
std::string decimal_text(std::uint64_t low, std::uint64_t high);

}  // namespace pemrik_core::extract::iwork
