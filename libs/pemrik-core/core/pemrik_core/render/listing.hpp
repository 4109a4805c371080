// The folder listing that AI apps read as the answer of the MCP tool "ls" and the Ask
// agent's list tool: one line per row, folders marked with "/", files with size and day.
#pragma once

#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::render {

// A file's day in the listing: the first characters of its local time, as "2026-05-12".
inline constexpr std::size_t kDayLength = 10;
// The day of a local RFC 3339 time, or the whole text where ten bytes would cut a character;
// empty without a time. Listings, find and grep answers show it alike.
std::string_view day_of(const std::optional<std::string>& modified);

std::string entries(const VPath& folder, const std::vector<walk::Entry>& rows);

}  // namespace pemrik_core::render
