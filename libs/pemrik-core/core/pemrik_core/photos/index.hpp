// The photo index: one SQLite row per photo photo search has looked at (its drive path, the
// file's size and time when read, its image vector and its details), in `photos.sqlite` for
// files of the drive and `linked-photos.sqlite` for files that linked and whole-computer
// folders show in place. Photo indexing writes it, photo search reads it, and the drive's
// file changes (move, copy, trash) and the whole-computer scan keep its rows right.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/sqlite.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct stat;

namespace pemrik_core::photos {

inline constexpr std::string_view kMainIndex = "photos.sqlite";
inline constexpr std::string_view kLinkedIndex = "linked-photos.sqlite";

// What a row remembers of its file: its length and its modification time in nanoseconds since
// 1970 (0 before 1970 or past 63 bits).
struct Stamp {
  std::int64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp stamp_of(const struct stat& info);
// The stamp of a file, links followed or not; an `Io` error when its metadata can't be read.
Result<Stamp> stamp_of(const std::filesystem::path& file, bool follow_links);

// "the photo index couldn't be read: {}" with SQLite's message.
Error sql(std::string_view message);

// The folder of the index files, `.pemrik/index`.
std::filesystem::path index_folder(const std::filesystem::path& root);
// One index file, made with its tables when missing.
Result<sqlite::Database> open_file(const Drive& drive, std::string_view name);
// The main index with the linked one attached as `linked`.
Result<sqlite::Database> open_index(const Drive& drive);
// Whether `photos.sqlite` exists as a regular file.
bool index_exists(const std::filesystem::path& root);

// Whether the connection's `photos` or `unreadable` table has a row for the path with this
// stamp.
Result<bool> current(const sqlite::Database& index, const VPath& path, const Stamp& stamp);
// Fills the row's details when they are NULL.
Status fill_info(const sqlite::Database& index, const VPath& path, const std::filesystem::path& file);
// The details of an image file as JSON, "{}" when it says nothing.
std::string info_json(const std::filesystem::path& file);

// Upkeep of the main index after a file or folder moved, was copied or went away; none of
// them creates the index.
Status moved(const Drive& drive, const VPath& from, const VPath& to);
Status copied(const Drive& drive, const VPath& from, const VPath& to);
Status forget(const Drive& drive, const VPath& path);
// The same for the linked index.
Status forget_linked(const Drive& drive, const VPath& path);
// The same for many paths over one connection, in one transaction.
Status forget_linked(const Drive& drive, const std::vector<VPath>& paths);

using Stamps = std::map<std::string, Stamp, std::less<>>;
// Every row of the linked index by path key, `photos` and `unreadable` alike.
Result<Stamps> linked_stamps(const Drive& drive);
// The linked index's photos; 0 on any failure.
std::uint64_t linked_count(const Drive& drive);

}  // namespace pemrik_core::photos
