// The writers that bring documents and files into the drive without ever bringing back what
// the user removed or rewriting what is already there, and the plain file steps below the
// drive's root that the text stores share (write, remove, move with its cached text). Every
// importer and sync, the browser-history filing and the linked folders' text store use them.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace pemrik_core::filing {

// An optional modification time in whole seconds since 1970-01-01 UTC.
using Mtime = std::optional<std::int64_t>;

// Adds what one step filed to the report's counts and tells the drive's filing watch
// (`Drive::watch_filing`): the writers below and the importers that write files themselves
// count every file added or updated and every byte written through here, as they go.
void tally(const Drive& drive, Report& report, const Drive::Filed& step);

// Stores bytes the caller knows to be new; an existing ordinary file is always rewritten.
Status store_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                  Report& report);
// Writes what `fill` streams into the file descriptor it is given (a download), as many bytes
// as it says, as the drive file at the path: the content goes into a new hidden file of the
// path's folder, opened from the drive's root without following links, and takes the path's
// name only once complete, so a fill that fails leaves neither a partial copy nor its
// temporary. Nothing is held in memory, and the drive's lock is taken only for the rename. A
// path the user removed counts as unchanged and is not filled: false then. Its text is left
// to the caller (`index_text`). With `flush` at `files::Flush::Never` the copy is not flushed
// at all: a caller recording many copies flushes the file system once
// (`files::flush_file_system`) before the record that names them.
using StreamFill = std::function<Result<std::uint64_t>(int fd)>;
Result<bool> store_stream(const Drive& drive, const VPath& path, const StreamFill& fill, Mtime mtime,
                          Report& report, files::Flush flush = files::Flush::Now);
// Moves a drive file and its cached text, both resolved from the drive's root without
// following links.
Status move_file(const Drive& drive, const VPath& from, const VPath& to);
// Writes the bytes as the whole file `file` below the drive's root, with its missing folders,
// through the folder's descriptor (files::write_beneath) and without waiting for stable
// storage: for texts made again from their files. A link on the way fails the write with the
// link check's sentence; `modified` is the time the file takes.
Status write_file(const Drive& drive, const std::filesystem::path& file, std::string_view bytes,
                  std::optional<struct timespec> modified = std::nullopt);
// Deletes the file below the drive's root, reached without following links; a missing file
// is fine.
Status remove_if_exists(const Drive& drive, const std::filesystem::path& file);

}  // namespace pemrik_core::filing

namespace pemrik_core::filing::doc {

struct Doc;

// New or changed content is written before the drive's lock is taken, which it holds only
// while it is checked again and takes its name; a file's text is made after the lock.

// Writes a text document unless the user removed it or it already holds exactly this text.
Status put_text(const Drive& drive, const VPath& path, std::string_view text, Mtime mtime,
                Report& report);
// `put_text` of the rendered document.
Status put_doc(const Drive& drive, const VPath& path, const Doc& document, Mtime mtime,
               Report& report);
// Writes a file's bytes unless the user removed it or it already holds exactly these bytes;
// the copy is marked as downloaded and its text extracted.
Status put_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                Report& report);

}  // namespace pemrik_core::filing::doc
