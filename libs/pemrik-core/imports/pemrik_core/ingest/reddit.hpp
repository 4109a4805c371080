// The data export Reddit sends on request (a zip of CSV files) brought into the drive: posts,
// comments, private messages and chat messages as month ledgers; saved items, votes and
// subscribed subreddits as one document each. The import dispatch runs `import` for the
// connector "reddit".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/export_csv.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::reddit {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// "2023-05-01 12:34:56 UTC" or an RFC 3339 time, as UTC.
std::optional<std::chrono::sys_seconds> parse_time(std::string_view text);
// A permalink made a whole address: Reddit's web address before one that starts with "/".
std::string whole_address(std::string_view permalink);
// The list line of a saved or voted item: a link labelled by the subreddit and post title its
// permalink names ("r/cooking: best bread (comment)"); absent without a permalink.
std::optional<std::string> permalink_line(const export_csv::Row& record);

}  // namespace pemrik_core::ingest::reddit
