// Browser bookmark files (the Netscape bookmark HTML that bookmark managers and Google
// Takeout export) become one Markdown document per top-level folder: its links as a list,
// its subfolders as headings. The `bookmarks` connector runs it, and the Chrome importer
// hands it a Takeout's bookmarks page, spotted by its name here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest::bookmarks {

struct Bookmark {
  std::optional<std::int64_t> added;  // Unix seconds
  std::string title;
  std::string url;  // character references replaced, not trimmed
  std::string description;
};

struct Folder {
  std::string name;
  std::vector<Bookmark> bookmarks;
  std::vector<Folder> folders;
  // Its bookmarks and those of every folder below it.
  std::size_t count() const;
};

// Whether a lower-cased file name holds the word for bookmarks in one of the listed languages.
bool is_bookmarks_name(std::string_view lowered);
// The root folder of a bookmark file, named after the document's heading ("Bookmarks" without one).
Folder parse(std::string_view text);
// Appends the folder's Markdown: a heading below depth 0, its links, then its subfolders.
void render(const Folder& folder, std::size_t depth, std::vector<std::string>& path, std::string& out);
// One list line; none for a "place:" entry.
std::optional<std::string> bookmark_line(const Bookmark& bookmark);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::bookmarks
