// A linked browser's bookmarks as one Markdown document: the Chromium browsers' "Bookmarks"
// JSON and the bookmarks in Firefox's "places.sqlite" (read from a private copy, as the
// history is) made into one tree of folders, rendered with a heading per folder and a line
// per bookmark. The browser source shows it as bookmarks.md.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/links/history.hpp"
#include "pemrik_core/sqlite.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::links::browser {

// The most bytes of a Chromium bookmarks file that is read.
inline constexpr std::uint64_t kMaxBookmarksFile = 64ull << 20;
// Folders at this level and deeper get no subfolders: what lies below is merged into them.
inline constexpr std::size_t kDeepestLevel = 32;

struct Bookmark {
  std::optional<std::int64_t> added;  // Unix seconds
  std::string name;
  std::string url;
  bool operator==(const Bookmark&) const = default;
};

struct Folder {
  std::string name;
  std::vector<Bookmark> bookmarks;
  std::vector<Folder> folders;

  // The bookmarks here and in every folder below.
  std::uint64_t count() const;
  bool operator==(const Folder&) const = default;
};

// One row of Firefox's moz_bookmarks, with the address of the place it names: `type` 1 is a
// bookmark, 2 a folder, 3 a separator; `added_micros` counts from 1970.
struct PlacesRow {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::int64_t position = 0;
  std::int64_t type = 0;
  std::string guid;
  std::string title;
  std::optional<std::int64_t> added_micros;
  std::string url;
};

// The bookmarks file inside the profile: "places.sqlite" for Firefox, "Bookmarks" else.
std::filesystem::path bookmarks_file(const Profile& profile);
// None when the profile has no bookmarks file; else its tree.
Result<std::optional<Folder>> bookmarks(const Profile& profile);

// The tree of a Chromium bookmarks text, or the JSON reader's reason.
std::expected<Folder, std::string> chrome_bookmarks(std::string_view text);
// The tree of Firefox's bookmark rows: its toolbar, menu, other and mobile folders in that
// order under their Firefox names, tags left out. Rows whose parents loop are read once.
Folder firefox_tree(const std::vector<PlacesRow>& rows);

// "- [name](url)", a bookmarklet line, and " · added YYYY-MM-DD" when dated.
std::string bookmark_line(const Bookmark& bookmark);
// The whole bookmarks.md document.
std::string bookmarks_doc(std::string_view label, const Folder& root);

}  // namespace pemrik_core::links::browser
