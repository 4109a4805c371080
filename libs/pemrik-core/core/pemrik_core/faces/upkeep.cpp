/*
 * Applies deletions and moves of photos to the face index by path prefix. Each call takes the
 * writer lock, returns success at once if the database file concerned doesn't exist, and otherwise
 * works through one connection that reaches both `photos` and `linked.photos`. Deletions end with
 * `prune_people` on that connection; a move keeps its rows and skips it.
 */
#include "pemrik_core/faces/upkeep.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/people.hpp"

#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

bool file_exists(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0;
}

// `file` is only tested for existence; the table that loses rows is the one named in `statement`,
// so the two must belong together.
Status forget_in(const Drive& drive, const std::filesystem::path& file, std::string_view statement, const VPath& path) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!file_exists(file)) return {};
  auto index = open(drive);
  if (!index) return fail(index.error());
  auto drop = index->prepare(statement);
  if (!drop) return fail(drop.error());
  drop->bind(1, path.str());
  if (auto done = drop->run(); !done) return done;
  return prune_people(drive.root(), *index);
}

}  // namespace

// For /a/b (4 characters) the first 5 of each path are compared with "/a/b/": /a/b/c.jpg matches,
// /a/bc.jpg gives "/a/bc" and stays. Unlike with LIKE, a % or _ in a name is no wildcard.
Status forget(const Drive& drive, const VPath& path) {
  return forget_in(drive, index_file(drive.root()),
                   "DELETE FROM photos WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'", path);
}

Status forget_linked(const Drive& drive, const VPath& path) {
  return forget_in(drive, linked_file(drive.root()),
                   "DELETE FROM linked.photos WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'", path);
}

Status forget_linked(const Drive& drive, const std::vector<VPath>& paths) {
  if (paths.empty()) return {};
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!file_exists(linked_file(drive.root()))) return {};
  auto index = open(drive);
  if (!index) return fail(index.error());
  auto drop = index->prepare("DELETE FROM linked.photos WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'");
  if (!drop) return fail(drop.error());
  for (const auto& path : paths) {
    // SQLite refuses new bindings on a statement that has run until it is reset.
    drop->reset();
    drop->bind(1, path.str());
    if (auto done = drop->run(); !done) return done;
  }
  // Pruned once, after the last path, rather than per path.
  return prune_people(drive.root(), *index);
}

Status moved(const Drive& drive, const VPath& from, const VPath& to) {
  auto writer = locked(writer_lock(), Rank::Writer);
  if (!writer) return fail(writer.error());
  if (!file_exists(index_file(drive.root()))) return {};
  auto index = open(drive);
  if (!index) return fail(index.error());
  if (auto begun = index->run("BEGIN"); !begun) return begun;
  // The tail after `from` is kept: moving /a/b to /x takes "/c.jpg" from /a/b/c.jpg and gives
  // /x/c.jpg; the row at /a/b itself has an empty tail and becomes /x.
  auto rename = index->prepare(
      "UPDATE photos SET path=?2 || substr(path,length(?1)+1) WHERE path=?1 OR substr(path,1,length(?1)+1)=?1 || '/'");
  // A failed prepare is carried in `done` too, so it also reaches the ROLLBACK and the transaction
  // isn't left open.
  Status done = rename ? Status{} : Status(fail(rename.error()));
  if (done) {
    rename->bind(1, from.str());
    rename->bind(2, to.str());
    done = rename->run();
  }
  if (!done) {
    (void)index->run("ROLLBACK");
    return done;
  }
  return index->run("COMMIT");
}

}  // namespace pemrik_core::faces
