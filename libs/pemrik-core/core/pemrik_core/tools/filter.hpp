// The header conditions and date span that grep, find, tally and recall share, made from the
// tool arguments `where`, `after` and `before` as an AI app or the Ask agent's model sent them.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/file_filter.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace pemrik_core::tools {

// Header conditions as the caller sent them: name to text, in ascending byte order of names.
using HeaderMap = std::map<std::string, std::string>;

Result<walk::FileFilter> filter(const std::optional<HeaderMap>& where, const std::optional<std::string>& after,
                                const std::optional<std::string>& before);

// One day argument: absent or blank is no bound; otherwise a "%Y-%m-%d" day after trimming.
Result<std::optional<std::chrono::year_month_day>> read_day(const std::optional<std::string>& text);

}  // namespace pemrik_core::tools
