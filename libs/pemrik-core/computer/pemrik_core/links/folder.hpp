// The live source of a linked outside folder, read in place: listings, the text of files,
// file details, word and line-pattern searches, the spelling on disk of shown names and a
// parallel walk of the whole folder. The link mounting makes one per folder link; the drive
// tools (and through them the MCP server and Ask) reach it through its mount.
//
// Every name is looked up from the linked folder's own descriptor, one folder at a time,
// never following a symbolic link, and files are read through the descriptor found: a name
// swapped for a link while a read runs cannot lead outside the folder.
#pragma once

#include "pemrik_core/disk.hpp"
#include "pemrik_core/links/links.hpp"
#include "pemrik_core/live/source.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct stat;

namespace pemrik_core::links::folder {

// The most bytes of one file whose text is read.
inline constexpr std::uint64_t kMaxRead = 16ull << 20;

// Whether a name may be shown: not empty, no leading dot, no "/", "\" or NUL.
bool visible_name(std::string_view name);
// Folders never shown, entered or searched: tool and package caches, and folder packages
// such as ".app" and ".photoslibrary" (ASCII case ignored).
bool skipped_folder(std::string_view name);
// A local path as a "file://" address, every byte outside a small safe set %-encoded.
std::string file_link(const std::filesystem::path& path);

class FolderSource final : public live::LiveSource {
public:
  // `root` is the linked folder, already made real; any folder inside it with the identity
  // `drive` (the drive's own folder) is hidden.
  FolderSource(std::filesystem::path root, std::optional<FileId> drive);

  const std::filesystem::path& root() const { return root_; }

  std::string name() const override;
  Result<std::vector<live::LiveEntry>> list(const live::Names& folder) const override;
  Result<live::LiveDoc> read(const live::Names& path) const override;
  Result<std::vector<live::LiveHit>> search(const live::LiveQuery& query) const override;
  Result<live::LiveFound> search_found(const live::LiveQuery& query) const override;
  std::optional<Result<live::LiveFound>> search_pattern(const live::PatternQuery& query) const override;
  std::optional<live::Names> real_names(const live::Names& path) const override;
  bool cacheable() const override { return false; }
  bool cache_lists() const override { return false; }
  std::optional<std::filesystem::path> local_file(const live::Names& path) const override;
  // Every entry below the root, the root first with no names (folders too when
  // `with_folders`), found by several threads; the visitor is called on this thread after
  // the walk, its flag telling a folder, in the order of the names (compared name by name,
  // a folder before its contents). Absent never: an unreachable root walks nothing.
  std::optional<std::vector<std::string>> walk_all(const live::WalkVisitor& visit, bool with_folders) const override;
  // `walk_all` keeping only the entries `wanted` keeps (names, path, whether a folder); a
  // folder it refuses is not entered. Called from the walk's threads.
  using Wanted = std::function<bool(const live::Names&, const std::filesystem::path&, bool folder)>;
  std::vector<std::string> walk_where(const live::WalkVisitor& visit, bool with_folders, const Wanted& wanted) const;
  // The same, each entry given with its metadata as the walk read it (links not followed).
  // The path is the walk's own, for the visitor to keep.
  using StatVisitor = std::function<void(const live::Names&, std::filesystem::path&&, const struct stat&)>;
  std::vector<std::string> walk_stat(const StatVisitor& visit, bool with_folders, const Wanted& wanted) const;
  // The same walk, each kept entry turned into an item by `make` on the walk's threads, so
  // `make` is called from several threads at once (the root's on this one); the items come
  // back in the order of the names. An entry `make` gives nothing for is left out (a folder's
  // contents are still walked). The walk's problems are added to `problems`.
  using Make = std::function<std::optional<disk::WalkItem>(const live::Names&, std::filesystem::path&&,
                                                           const struct stat&)>;
  std::vector<disk::WalkItem> walk_items(const Make& make, bool with_folders, const Wanted& wanted,
                                         std::vector<std::string>& problems) const;
  Result<live::LiveEntry> stat(const live::Names& path) const override;

private:
  std::filesystem::path root_;
  std::optional<FileId> drive_;
};

}  // namespace pemrik_core::links::folder
