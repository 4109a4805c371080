// Amounts in text for counting and grouping: the money, distance or duration that a caller's
// expression captures in a file or line, read in either the 1,234.56 or the 1.234,56 way.
#pragma once

#include <optional>
#include <string_view>

namespace pemrik_core::tally {

class Expression;

// The amount of the last match that reads as one; signs are dropped.
std::optional<double> last_amount(const Expression& expression, std::string_view text, bool* too_costly = nullptr);
std::optional<double> parse_amount(std::string_view captured);

}  // namespace pemrik_core::tally
