// A Notion workspace export in "Markdown & CSV" form (one zip, its part zips, zips inside
// zips or the unzipped folder) becomes one document per page, one table document per
// database and a copy of every other file, with readable names free of Notion's ids and the
// links between pages rewritten to the new paths. The whole tree is planned before anything
// is written; names stay stable across re-imports through the source state. The `notion`
// connector runs it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/vpath.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pemrik_core::ingest::notion {

// The parts of an entry name below the export's wrappers (zips, "Export-<id>" folders);
// none for an entry to leave out.
std::optional<std::vector<std::string_view>> inner_parts(std::string_view entry);

struct Titled {
  std::string title;
  std::optional<std::string> id;  // 32 lower-case hexadecimal digits
};
// "Title <id>" into its title and id.
Titled split_id(std::string_view name);

enum class Kind { Page, Table, TableAll };
struct Named {
  std::string title;
  std::optional<std::string> id;
  Kind kind;
};
std::optional<Named> page_or_table(std::string_view file_name);

// One folder of the export: its files (name, entry name) as met and its sub-folders.
struct Folder {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> dirs;
};

// The names taken in each drive folder, compared after NFC and lower-casing.
class Names {
public:
  // Takes the name and its ".md" twin for the owner.
  void hold(const VPath& folder, std::string_view name, std::string_view owner);
  // Takes the name alone (an attachment's).
  void hold_alone(const VPath& folder, std::string_view name, std::string_view owner);
  bool free(const VPath& folder, std::string_view name, std::string_view owner) const;

private:
  std::map<std::string, std::map<std::string, std::string>> taken_;
};

struct PageWork {
  VPath path;
  std::string folder;  // the export folder holding the page file
  std::string id, title;
  std::optional<std::string> database;
  std::string md;
};
struct TableWork {
  VPath path;
  std::string id, title;
  std::optional<std::string> folder;  // the export folder of its row pages
  std::string csv;
};
struct FileWork {
  VPath path;
  std::string entry;
};
using Work = std::variant<PageWork, TableWork, FileWork>;

struct Plan {
  std::vector<Work> works;
  std::map<std::string, VPath> by_path;  // inner path to drive path
  std::map<std::string, VPath> by_id;
  std::map<std::string, std::vector<std::pair<std::string, VPath>>> pages_by_folder;
};

Result<Plan> plan(const std::map<std::string, Folder>& folders, const VPath& root, state::SourceState& state);

// The link from a folder to a path: ".." for each folder left, then the path's names encoded.
std::string relative(const VPath& from, const VPath& to);
std::string encode(std::string_view name);
// A database cell without the export paths Notion writes after related pages, white space
// collapsed.
std::string clean_cell(std::string_view text);
// The page body with its links to pages, databases and files of the export rewritten.
std::string rewrite_links(std::string_view body, const std::string& folder, const VPath& dir, const Plan& plan);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::notion
