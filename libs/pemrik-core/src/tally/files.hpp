// The files that counting and passage recall read below a drive folder: the regular files an
// AI app may search, narrowed by a name glob, a date span and front-matter header conditions,
// in walk order. Also the front matter of one file as those conditions read it.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/tools/file_filter.hpp"
#include "pemrik_core/tools/glob.hpp"
#include "pemrik_core/tools/walk.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::tally {

using Headers = std::map<std::string, nlohmann::json>;

// The requested path names one file, or a folder whose files are walked. A path the app may
// not see, or that does not exist, is "not found: {path}".
Result<std::vector<tools::WalkItem>> candidate_files(const Drive& drive, const Access& access, const VPath& path,
                                                     const tools::Glob* glob, const tools::FileFilter& filter,
                                                     bool include_archive);

// The front matter of a plain-text file (read from at most its first 256 KiB).
std::optional<Headers> file_headers(const std::filesystem::path& real);
// The texts of a header value: a trimmed text, a number, true/false, or those of a list.
std::vector<std::string> header_values(const nlohmann::json& value);
bool headers_ok(const tools::FileFilter& filter, const std::optional<Headers>& headers);

}  // namespace pemrik_core::tally
