// File details for the MCP tool "stat", the Ask agent, the desktop's details pane and the
// storage-mode totals; the check of the folder a walk or search starts from; and the rows
// of listings. Paths an app may not see are reported exactly like missing ones.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/tools/results.hpp"
#include "pemrik_core/tools/walk.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pemrik_core::tools {

Result<Stat> stat(const Drive& drive, const Access& access, const VPath& path);
// The folder a walk or search starts from, as spelled on disk.
Result<VPath> start_folder(const Drive& drive, const Access& access, const VPath& folder);
// A "file://" address of a real path, with unsafe bytes percent-encoded.
std::string file_uri(const std::filesystem::path& real);

// The listing row of a drive item whose metadata the caller has.
Entry entry(const Drive& drive, const VPath& path, const Metadata& metadata);
Entry entry_at(const Drive& drive, const VPath& path, const std::filesystem::path& real, const Metadata& metadata);

// A modification time as RFC 3339 in local time, whole seconds, numeric offset.
std::optional<std::string> local_time_text(std::int64_t seconds);

// `local_time_text` for the rows of one listing, whose files are often saved in the same
// second: a second given again is not converted again.
class LocalTimes {
public:
  std::optional<std::string> text(std::int64_t seconds);

private:
  std::optional<std::int64_t> seconds_;
  std::optional<std::string> text_;
};

// The path as the first live mount below it spells it; none when no mount lies below. Tells
// a folder that exists only on the way down to live mounts.
std::optional<VPath> way_to_live(const Drive& drive, const VPath& path);

}  // namespace pemrik_core::tools
