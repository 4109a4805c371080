// How the drive tools reach the files that linked folders and the whole-computer mode show
// in place: which mounts are linked folders, the files the whole-computer index lists below a
// drive folder, the file on this computer behind a drive path, and the folders a search could
// not read in full. Find, text search, reading, details, recall and counting call these; the
// whole-computer index installs itself with `set_index`, and until it does no file is listed.
#pragma once

#include "pemrik_core/access.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pemrik_core::in_place {

// What `extracted_text` found for a document read in place: the file holding its text, or
// nothing; `not_read_yet` when it was left for later (the on-demand budget was spent or the
// quick extraction gave nothing).
struct ExtractedText {
  std::optional<std::filesystem::path> file;
  bool not_read_yet = false;
};

// The operations the whole-computer index answers. An operation left empty keeps its default:
// no indexed files, no extracted text, `local_file` through the live mount that holds the
// path, `folders_around` from the settings' folder links.
struct Index {
  std::function<std::vector<disk::WalkItem>(const Drive&, const Access&, const VPath& folder)> indexed_files;
  std::function<std::optional<std::filesystem::path>(const Drive&, const VPath&)> local_file;
  // Called outside any reading scope too; then what was read is written at once.
  std::function<ExtractedText(const Drive&, const VPath&, const std::filesystem::path& real, bool now)>
      extracted_text;
  std::function<std::vector<VPath>(const Drive&, const Access&, const VPath&, bool include_archive)> folders_around;
  // Called when the outermost reading scope of a thread ends: write what was read to the
  // index and close the thread's connection.
  std::function<void()> reading_done;
};

// Replaces the installed index; an empty `Index` puts every default back.
void set_index(Index index);

// Whether the path is the mount path of one of the settings' folder links, compared name by
// name, byte for byte: such mounts are walked and searched as files, not through live search.
bool folder_link(const config::Config& settings, const VPath& path);

// False when the path or any folder above it is a symbolic link; parts that cannot be read
// do not count.
bool still_in_place(const std::filesystem::path& real);

// The linked-folder and whole-computer files the index lists below a drive folder, limited
// to what the access may see, as (drive path, path on this computer, metadata).
std::vector<disk::WalkItem> indexed_files(const Drive& drive, const Access& access, const VPath& folder);

// The path on this computer of a drive path inside a linked or whole-computer mount; nothing
// for a path that exists in the drive folder itself or lies in no mount.
std::optional<std::filesystem::path> local_file(const Drive& drive, const VPath& path);

// The drive paths of the folder links at, above or below the path that the access may search
// into; empty when the settings cannot be loaded.
std::vector<VPath> folders_around(const Drive& drive, const Access& access, const VPath& path, bool include_archive);

// The file holding the extracted text of a linked or whole-computer document, or nothing. With
// `now` the whole text is extracted at once; without it only while the on-demand budget
// lasts, and a document left unread adds one to the thread's count (see `Reading`).
std::optional<std::filesystem::path> extracted_text(const Drive& drive, const VPath& path,
                                                    const std::filesystem::path& real, bool now);

// Tells the installed index that the outermost reading scope of this thread ended.
void reading_done();

}  // namespace pemrik_core::in_place
