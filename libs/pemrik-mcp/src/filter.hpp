// The header conditions and date span that grep, tally and recall share, made from the
// tool arguments `where`, `after` and `before` as an AI app sent them.
#pragma once

#include "pemrik_mcp/args.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/file_filter.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace pemrik_mcp {

pemrik_core::Result<pemrik_core::walk::FileFilter> filter(const std::optional<HeaderMap>& where,
                                                           const std::optional<std::string>& after,
                                                           const std::optional<std::string>& before);

// One day argument: absent or blank is no bound; otherwise a "%Y-%m-%d" day after trimming.
pemrik_core::Result<std::optional<std::chrono::year_month_day>> read_day(const std::optional<std::string>& text);

}  // namespace pemrik_mcp
