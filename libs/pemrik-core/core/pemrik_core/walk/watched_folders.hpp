// The size and modification time of the files of drive folders that AI apps list again and
// again, kept for the whole process and kept exact by inotify, so that listing an unchanged
// folder reads nothing per file. Called by the folder listing for its disk rows.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pemrik_core::walk::watched_folders {

// The metadata of each of a folder's entries (read without following a final link), in the
// order of `entries`; absent for an entry that could not be read. `folder` is the folder's
// real path and `seen` its metadata read just now. The folder is opened only when some entry
// has to be read; failing to open it is the error.
//
// Only regular files with a single link, in folders on local file systems, are kept, each
// trusted for at most a second after it was read; any change the kernel reports for the
// folder or the file forgets it first. Folders, links and everything else are read each time.
Result<std::vector<std::optional<Metadata>>> entry_metadata(const std::filesystem::path& folder, const Metadata& seen,
                                                            const std::vector<disk::FolderEntry>& entries);
// The same written into `out` (one place for each entry, each set when this succeeds), for a
// caller that holds the room: a listing of a few entries keeps it on its stack.
Status entry_metadata(const std::string& folder, const Metadata& seen, const std::vector<disk::FolderEntry>& entries,
                      std::span<std::optional<Metadata>> out);

// Whether inotify reports every change on a file system of this `statfs` type: the local
// kernel file systems. Network, FUSE, overlay and unknown types are not.
bool local_file_system(long type);

// For tests: how many files are kept now in all folders, and a switch that treats every
// folder as lying on a file system that is not local.
std::size_t kept_files();
void treat_folders_as_not_local(bool on);

}  // namespace pemrik_core::walk::watched_folders
