// Item-to-file state: which drive file belongs to which item of a source whose items each
// become one Markdown file named after a title (notes, tasks, contacts, highlights, saved
// places, playlists), so a re-import rewrites the same file after a title changed and two
// items with one title get two files.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pemrik_core::ingest::keep {

class ItemFiles {
public:
  static Result<ItemFiles> load(const Drive& drive, std::string key);

  // The item's recorded file, else the first free "{title}.md", "{title} (2).md", ...
  // (recorded at once).
  Result<VPath> path(const Drive& drive, std::string_view id, const VPath& folder, std::string_view title);
  // As `path`, but an unrecorded item takes over a file "{title}.md" already on disk.
  Result<VPath> path_adopting(const Drive& drive, std::string_view id, const VPath& folder,
                              std::string_view title);
  Status record(const Drive& drive, std::string_view id, const VPath& path);
  Status save(const Drive& drive) &&;

  const state::SourceState& state() const { return state_; }

private:
  ItemFiles(std::string key, state::SourceState state) : key_(std::move(key)), state_(std::move(state)) {}
  const std::set<std::string>& on_disk(const Drive& drive, const VPath& folder);
  std::optional<VPath> recorded(std::string_view id) const;

  std::string key_;
  state::SourceState state_;
  std::set<std::string> taken_;
  std::map<std::string, std::set<std::string>> listings_;
  bool recorded_any_ = false;
};

}  // namespace pemrik_core::ingest::keep
