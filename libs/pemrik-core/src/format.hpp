// The plain-text renderings that AI apps read as tool answers, through the MCP server and
// the Ask agent: text search results, and the number forms (sizes, counts, amounts) that
// other answers and messages share. Pure functions from a record to a new text.
#pragma once

#include "pemrik_core/search.hpp"

#include <cstdint>
#include <string>

namespace pemrik_core::format {

// Decimal units: "999 B", "1.5 KB", "250 GB", at most "TB".
std::string bytes(std::uint64_t count);
// "1,234,567".
std::string count(std::uint64_t n);
// "1,234.50", "-0.00".
std::string amount(double value);

// A text search: matching lines grouped by file, a file list, or totals, with the summary.
std::string grep(const tools::GrepResult& result);

}  // namespace pemrik_core::format
