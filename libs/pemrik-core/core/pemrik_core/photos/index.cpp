/*
 * Keeps the rows of two SQLite files with the same tables, one for files of the drive and one for
 * linked files, and tells whether a file has changed since its row was written. Connections come
 * from `open_file`, which makes the folder and tables as needed; `open_index` builds on it and
 * attaches the linked file to the main one. The move, copy and forget calls look for the index
 * file first, so a drive without an index stays without one.
 */
#include "pemrik_core/photos/index.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/photo_info.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;

// A NULL `info` means the details were not read yet; a picture read without finding any has "{}"
// instead. `unreadable` remembers files that gave no picture, so they are not decoded again while
// their stamp stays the same.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS photos (\n"
    "            path TEXT PRIMARY KEY,\n"
    "            size INTEGER NOT NULL,\n"
    "            modified INTEGER NOT NULL,\n"
    "            vector BLOB NOT NULL,\n"
    "            info TEXT\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS unreadable (\n"
    "            path TEXT PRIMARY KEY,\n"
    "            size INTEGER NOT NULL,\n"
    "            modified INTEGER NOT NULL\n"
    "        )";

Status run(const sqlite::Database& index, std::string_view statement, const std::string& first,
           const std::optional<std::string>& second = std::nullopt) {
  auto prepared = index.prepare(statement);
  if (!prepared) return fail(prepared.error());
  prepared->bind(1, first);
  if (second) prepared->bind(2, *second);
  return prepared->run();
}

// Runs a statement on the main index unless it was never made.
Status on_main_index(const Drive& drive, const std::function<Status(const sqlite::Database&)>& work) {
  // Checked first because `open_index` would create both files.
  if (!index_exists(drive.root())) return {};
  auto index = open_index(drive);
  if (!index) return fail(index.error());
  return work(*index);
}

}  // namespace

Stamp stamp_of(const struct stat& info) {
  Stamp stamp;
  stamp.size = info.st_size < 0 ? 0 : static_cast<std::int64_t>(info.st_size);
  const std::int64_t seconds = info.st_mtim.tv_sec;
  // Stopping one second early leaves room for the nanoseconds: 9223372036854775807 / 1000000000 is
  // 9223372036, so 9223372035 is the last second taken and the sum cannot overflow. Second 2 with
  // nanosecond 5 gives 2000000005.
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (seconds >= 0 && seconds <= kMaxSeconds) stamp.modified = seconds * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

Result<Stamp> stamp_of(const fs::path& file, bool follow_links) {
  struct stat info {};
  // With `follow_links` false, a symbolic link gives its own size and time, not those of its
  // target.
  if ((follow_links ? ::stat(file.c_str(), &info) : ::lstat(file.c_str(), &info)) != 0) return fail(Error::from_errno(errno));
  return stamp_of(info);
}

Error sql(std::string_view message) { return error::Config{"the photo index couldn't be read: " + std::string(message)}; }

fs::path index_folder(const fs::path& root) { return root / ".pemrik" / "index"; }

Result<sqlite::Database> open_file(const Drive& drive, std::string_view name) {
  if (!drive.is_open()) return fail(error::Closed{});
  const fs::path folder = index_folder(drive.root());
  if (auto made = files::create_folders(folder); !made) return fail(made.error());
  const fs::path file = folder / name;
  auto index = sqlite::Database::open_private(file, sql, kSchema);
  if (!index) return fail(index.error());
  // Preparing this query fails when an existing table lacks the `info` column, which CREATE TABLE
  // IF NOT EXISTS does not add. The column is then added and old rows start with NULL, for
  // `fill_info` to complete.
  if (!index->prepare("SELECT info FROM photos LIMIT 0")) (void)index->run("ALTER TABLE photos ADD COLUMN info TEXT");
  return index;
}

Result<sqlite::Database> open_index(const Drive& drive) {
  auto index = open_file(drive, kMainIndex);
  if (!index) return fail(index.error());
  // Opened only to make sure the linked file and its tables exist before they are attached. In
  // later statements a plain `photos` still means the main file's table, because SQLite looks
  // there before attached databases.
  if (auto linked = open_file(drive, kLinkedIndex); !linked) return fail(linked.error());
  auto attach = index->prepare("ATTACH DATABASE ?1 AS linked");
  if (!attach) return fail(attach.error());
  attach->bind(1, unicode::valid_utf8((index_folder(drive.root()) / kLinkedIndex).native()));
  if (auto attached = attach->run(); !attached) return fail(attached.error());
  return index;
}

bool index_exists(const fs::path& root) {
  struct stat info {};
  return ::stat((index_folder(root) / kMainIndex).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<bool> current(const sqlite::Database& index, const VPath& path, const Stamp& stamp) {
  auto query = index.prepare(
      "SELECT size, modified FROM photos WHERE path = ?1 UNION ALL SELECT size, modified FROM unreadable WHERE path = ?1");
  if (!query) return fail(query.error());
  query->bind(1, path.str());
  // A path can have a row in both tables, so the search goes on until one matches or the rows run
  // out. Stamps are compared for equality, so a file replaced by an older one counts as changed
  // too.
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return false;
    auto size = query->integer(0);
    auto modified = query->integer(1);
    if (!size) return fail(size.error());
    if (!modified) return fail(modified.error());
    if (*size == stamp.size && *modified == stamp.modified) return true;
  }
}

Status fill_info(const sqlite::Database& index, const VPath& path, const fs::path& file) {
  auto query = index.prepare("SELECT info IS NULL FROM photos WHERE path=?1");
  if (!query) return fail(query.error());
  query->bind(1, path.str());
  auto row = query->step();
  if (!row) return fail(row.error());
  if (!*row) return {};
  auto missing = query->integer(0);
  if (!missing) return fail(missing.error());
  if (*missing == 0) return {};
  // A picture without details gets "{}", so its row is no longer NULL and the file is not opened
  // for them again.
  return run(index, "UPDATE photos SET info=?2 WHERE path=?1", path.str(), info_json(file));
}

std::string info_json(const fs::path& file) { return photo_info::to_json(PhotoInfo::read(file)); }

Status moved(const Drive& drive, const VPath& from, const VPath& to) {
  return on_main_index(drive, [&](const sqlite::Database& index) -> Status {
    // The path itself goes first, then everything below it. A row already at the new path is
    // replaced, as `path` is the primary key.
    if (auto done = run(index, "UPDATE OR REPLACE photos SET path = ?2 WHERE path = ?1", from.str(), to.str()); !done)
      return done;
    // From a/b to c, the row a/b/x.jpg matches because its first 4 characters are a/b/; it becomes
    // c plus the text from character 4, so c/x.jpg. The added slash keeps a/bc.jpg out, and
    // substr, unlike LIKE, gives % and _ in names no special meaning.
    return run(index,
               "UPDATE OR REPLACE photos SET path = ?2 || substr(path, length(?1) + 1)\n"
               "         WHERE substr(path, 1, length(?1) + 1) = ?1 || '/'",
               from.str(), to.str());
  });
}

Status copied(const Drive& drive, const VPath& from, const VPath& to) {
  return on_main_index(drive, [&](const sqlite::Database& index) {
    // One statement serves files and folders: for the path itself, substr past its end gives an
    // empty text and the new path is `to` alone. The source's stamp is copied along, so a copy
    // with another modification time is read again when it is next indexed.
    return run(index,
               "INSERT OR REPLACE INTO photos (path, size, modified, vector, info)\n"
               "         SELECT ?2 || substr(path, length(?1) + 1), size, modified, vector, info FROM photos\n"
               "         WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'",
               from.str(), to.str());
  });
}

Status forget(const Drive& drive, const VPath& path) {
  return on_main_index(drive, [&](const sqlite::Database& index) -> Status {
    if (auto done = run(index, "DELETE FROM unreadable WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'",
                        path.str());
        !done)
      return done;
    return run(index, "DELETE FROM photos WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'", path.str());
  });
}

Status forget_linked(const Drive& drive, const VPath& path) {
  struct stat info {};
  // Without the file there is nothing to forget, and opening it would create it.
  if (::stat((index_folder(drive.root()) / kLinkedIndex).c_str(), &info) != 0) return {};
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return fail(index.error());
  for (const char* statement : {"DELETE FROM photos WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'",
                                "DELETE FROM unreadable WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'"})
    if (auto done = run(*index, statement, path.str()); !done) return done;
  return {};
}

Status forget_linked(const Drive& drive, const std::vector<VPath>& paths) {
  struct stat info {};
  if (paths.empty() || ::stat((index_folder(drive.root()) / kLinkedIndex).c_str(), &info) != 0) return {};
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return fail(index.error());
  // One transaction makes the deletions count together or not at all, and spares SQLite a commit
  // for each statement.
  if (auto begun = index->run("BEGIN"); !begun) return begun;
  for (const auto& path : paths)
    for (const char* statement : {"DELETE FROM photos WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'",
                                  "DELETE FROM unreadable WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'"})
      if (auto done = run(*index, statement, path.str()); !done) {
        (void)index->run("ROLLBACK");  // nothing was forgotten; the caller reports the failure
        return done;
      }
  return index->run("COMMIT");
}

Result<Stamps> linked_stamps(const Drive& drive) {
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return fail(index.error());
  auto query = index->prepare("SELECT path, size, modified FROM photos UNION ALL SELECT path, size, modified FROM unreadable");
  if (!query) return fail(query.error());
  Stamps stamps;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return stamps;
    auto path = query->text(0);
    auto size = query->integer(1);
    auto modified = query->integer(2);
    if (!path) return fail(path.error());
    if (!size) return fail(size.error());
    if (!modified) return fail(modified.error());
    // A path found in both tables keeps the stamp that was read last.
    stamps.insert_or_assign(std::move(*path), Stamp{*size, *modified});
  }
}

std::uint64_t linked_count(const Drive& drive) {
  struct stat info {};
  if (::stat((index_folder(drive.root()) / kLinkedIndex).c_str(), &info) != 0) return 0;
  auto index = open_file(drive, kLinkedIndex);
  if (!index) return 0;
  auto query = index->prepare("SELECT count(*) FROM photos");
  if (!query) return 0;
  auto row = query->step();
  if (!row || !*row) return 0;
  auto count = query->integer(0);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

}  // namespace pemrik_core::photos
