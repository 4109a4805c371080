// Item-to-file state: which drive file belongs to which item of a source whose items each
// become one Markdown file named after a title (notes, tasks, contacts, highlights, saved
// places, playlists), so a re-import rewrites the same file after a title changed and two
// items with one title get two files. Beside it, the Google Keep importer (one document per
// note, attachments copied beside them), run by the `keep` connector and the Takeout import.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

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

// One note as its JSON file holds it.
struct Note {
  std::string key;    // "created {usec}", else "file {name}": the note's identity across imports
  std::string title;  // never empty
  std::string text;   // as in the file
  std::vector<std::pair<bool, std::string>> items;  // (ticked, text)
  std::vector<std::string> labels;
  std::vector<std::pair<std::string, std::string>> attachments;  // (file path, MIME type)
  std::vector<std::pair<std::string, std::string>> links;        // (title, address)
  std::vector<std::string> shared_with;
  std::optional<std::int64_t> created;  // Unix seconds
  std::optional<std::int64_t> edited;   // Unix seconds; the created time when never edited
  bool pinned = false, archived = false, trashed = false;
};

// The entries of the Keep folders of a Takeout, and of every folder named like one.
std::vector<std::string> keep_files(filing::archive::Archive& archive);
// The names that end in ".json", order kept.
std::vector<std::string> note_files(const std::vector<std::string>& names);
// The note of one parsed file; none for JSON that is no note.
std::optional<Note> note_from_json(const nlohmann::json& value, std::string_view file_name);
// A title from the first line of a text with anything in it: up to 8 words, 60 characters.
std::optional<std::string> first_words(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::keep
