// The files that text search, passage recall and count-and-group read below a drive folder:
// the walk of what an AI app may search, narrowed by name glob, date span and front-matter
// header conditions, in search order. Also the filter tests those tools share.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/tools/file_filter.hpp"
#include "pemrik_core/tools/glob.hpp"
#include "pemrik_core/tools/walk.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::tools {

// Whether a drive file falls in the filter's date span: month and year documents
// ("2024-05.md", "2024.md") by their period, other files by their local modification day.
bool span_ok(const FileFilter& filter, const VPath& path, const Metadata& metadata);
// Whether the header conditions hold for a file's front matter (absent: no front matter).
bool headers_ok(const std::vector<std::pair<std::string, std::string>>& conditions,
                const std::map<std::string, nlohmann::json>* headers);
// The front matter of a text file, read from at most its first 256 KiB.
std::optional<std::map<std::string, nlohmann::json>> file_headers(const std::filesystem::path& file);
// The texts of a header value: trimmed text, a number's decimal form, true/false, the
// elements of a list; nothing for null and maps.
std::vector<std::string> header_values(const nlohmann::json& value);

// The candidates one at a time, in walk order, for a search that reads them while the walk
// goes on. The drive, access, glob and filter must outlive it.
class CandidateWalk {
public:
  std::optional<WalkItem> next();

private:
  friend Result<CandidateWalk> candidate_walk(const Drive&, const Access&, const VPath&, const Glob*,
                                              const FileFilter&, bool);
  CandidateWalk(const Drive& drive, const Access& access, const Glob* glob, const FileFilter& filter,
                bool include_archive)
      : drive_(&drive), access_(&access), glob_(glob), filter_(&filter), include_archive_(include_archive) {}
  const Drive* drive_;
  const Access* access_;
  const Glob* glob_;
  const FileFilter* filter_;
  bool include_archive_;
  std::optional<WalkItem> single_;
  std::optional<Walk> walk_;
  // After the walk, the files of linked folders and the whole-Mac mode below its folder.
  bool keep(const WalkItem& item) const;
  std::optional<VPath> folder_;
  std::optional<std::vector<WalkItem>> indexed_;
  std::size_t next_indexed_ = 0;
};

Result<CandidateWalk> candidate_walk(const Drive& drive, const Access& access, const VPath& path, const Glob* glob,
                                     const FileFilter& filter, bool include_archive);

// The regular files a search reads below `path` (or the one file it names), in search order.
// A path the access may not see is `NotFound`, exactly like a missing one.
Result<std::vector<WalkItem>> candidate_files(const Drive& drive, const Access& access, const VPath& path,
                                              const Glob* glob, const FileFilter& filter, Sort sort,
                                              bool include_archive);

}  // namespace pemrik_core::tools
