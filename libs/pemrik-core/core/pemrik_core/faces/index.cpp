/*
 * Keeps a drive's face index in two SQLite files of the same layout, a main one and a linked one,
 * and serves their rows from a cache in memory. `open` joins both files on one connection, and
 * `load` needs such a connection because it reads the views and both revision counters. Triggers
 * raise a file's counter when its faces change, and `load` compares counters and file times to
 * decide whether the cache still holds. Failures travel as `Result` values, and unusable stored
 * data is reported with `kRebuild`.
 */
#include "pemrik_core/faces/index.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;

// The statements can be run again on an existing file: objects are made only if absent, and the
// counter row is inserted only into an empty table. The triggers fire per row, so inserting three
// faces raises `revision` by 3. Changes to `reference_faces` do not move it. Foreign keys are a
// per-connection setting in SQLite; with them on, deleting a photo removes its faces and a changed
// path carries over to them.
constexpr const char* kSchema =
    "PRAGMA foreign_keys=ON;\n"
    "PRAGMA secure_delete=ON;\n"
    "CREATE TABLE IF NOT EXISTS photos(path TEXT PRIMARY KEY, content TEXT NOT NULL, stamp TEXT);\n"
    "CREATE TABLE IF NOT EXISTS faces(id TEXT PRIMARY KEY, path TEXT NOT NULL REFERENCES photos(path) ON DELETE CASCADE ON UPDATE CASCADE,\n"
    "detail TEXT NOT NULL, vector BLOB NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS faces_path ON faces(path);\n"
    "CREATE TABLE IF NOT EXISTS reference_faces(id TEXT PRIMARY KEY, vector BLOB NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS revision(value INTEGER NOT NULL);\n"
    "INSERT INTO revision SELECT 0 WHERE NOT EXISTS(SELECT 1 FROM revision);\n"
    "CREATE TRIGGER IF NOT EXISTS faces_insert AFTER INSERT ON faces BEGIN UPDATE revision SET value=value+1; END;\n"
    "CREATE TRIGGER IF NOT EXISTS faces_update AFTER UPDATE ON faces BEGIN UPDATE revision SET value=value+1; END;\n"
    "CREATE TRIGGER IF NOT EXISTS faces_delete AFTER DELETE ON faces BEGIN UPDATE revision SET value=value+1; END;";

// These are temporary views because SQLite lets only temporary ones refer to tables in several
// attached databases. `SELECT *` under `UNION ALL` relies on both `faces` tables having the same
// columns in the same order. `linked` is 0 for rows of the main file and 1 for the others.
constexpr const char* kViews =
    "CREATE TEMP VIEW all_faces AS SELECT *, 0 AS linked FROM main.faces UNION ALL SELECT *, 1 AS linked FROM linked.faces;\n"
    "CREATE TEMP VIEW all_photos AS SELECT path FROM main.photos UNION ALL SELECT path FROM linked.photos;";

fs::path folder_of(const fs::path& root) { return root / ".pemrik" / "index"; }

Error sql(std::string_view message) { return error(message); }

// Whole seconds and the remainder are joined into one number: 2 s and 5 ns give 2,000,000,005.
Result<std::int64_t> modified_ns(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

Error error(std::string_view text) { return pemrik_core::error::Config{std::string(text)}; }

// Each thread has its own value, starting at 0, and the returned reference lets the caller change
// it.
int& held_rank() {
  thread_local int rank = 0;
  return rank;
}

// One lock for the whole process, built on first use; the same holds for the cache lock below,
// which also owns the cached data.
BreakableLock<std::monostate>& writer_lock() {
  static BreakableLock<std::monostate> lock;
  return lock;
}
BreakableLock<std::optional<Cached>>& cache_lock() {
  static BreakableLock<std::optional<Cached>> lock;
  return lock;
}

fs::path index_file(const fs::path& root) { return folder_of(root) / kMainFile; }
fs::path linked_file(const fs::path& root) { return folder_of(root) / kLinkedFile; }

// The drive is checked first, so a closed one does not get an index folder created in it.
Result<sqlite::Database> open_file(const Drive& drive, std::string_view name) {
  if (!drive.is_open()) return fail(pemrik_core::error::Closed{});
  const fs::path folder = folder_of(drive.root());
  if (auto made = files::create_folders(folder); !made) return fail(made.error());
  const fs::path file = folder / name;
  auto index = sqlite::Database::open_private(file, sql, kSchema);
  if (!index) return fail(index.error());
  return index;
}

Result<sqlite::Database> open(const Drive& drive) {
  auto index = open_file(drive, kMainFile);
  if (!index) return fail(index.error());
  // Opened only to make sure the linked file exists with its tables; this handle goes out of scope
  // before the file is attached. `ATTACH` alone would create a missing file without any tables,
  // and the views would have nothing to read.
  if (auto linked = open_file(drive, kLinkedFile); !linked) return fail(linked.error());
  auto attach = index->prepare("ATTACH DATABASE ?1 AS linked");
  if (!attach) return fail(attach.error());
  // Bound as a parameter, so a quote in the drive's path cannot break the statement.
  attach->bind(1, unicode::valid_utf8(linked_file(drive.root()).native()));
  if (auto attached = attach->run(); !attached) return fail(attached.error());
  if (auto made = index->run(kViews); !made) return fail(made.error());
  return index;
}

// True only when the photo has a row and both stamps are present and equal. A missing stamp on
// either side counts as not current, so two absent stamps do not match.
Result<bool> linked_current(const sqlite::Database& linked, const VPath& path, const std::optional<std::string>& stamp) {
  auto query = linked.prepare("SELECT stamp FROM photos WHERE path=?1");
  if (!query) return fail(query.error());
  query->bind(1, path.str());
  auto row = query->step();
  if (!row) return fail(row.error());
  if (!*row || !stamp) return false;
  auto stored = query->optional_text(0);
  if (!stored) return fail(stored.error());
  return *stored && **stored == *stamp;
}

// A photo stored without a stamp stays in the map with an empty value, which keeps it distinct
// from a photo that is not there.
Result<std::map<std::string, std::optional<std::string>>> linked_stamps(const sqlite::Database& linked) {
  auto query = linked.prepare("SELECT path, stamp FROM photos");
  if (!query) return fail(query.error());
  std::map<std::string, std::optional<std::string>> out;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto path = query->text(0);
    auto stamp = query->optional_text(1);
    if (!path) return fail(path.error());
    if (!stamp) return fail(stamp.error());
    out.emplace(std::move(*path), std::move(*stamp));
  }
}

// Each counter table is meant to hold one row, so the join gives a single pair, main first. If
// either table is empty the join has no row and the index is reported as needing a rebuild.
// `linked` must already be attached.
Result<std::array<std::int64_t, 2>> revisions(const sqlite::Database& index) {
  auto query = index.prepare("SELECT main.revision.value, linked.revision.value FROM main.revision, linked.revision");
  if (!query) return fail(query.error());
  auto row = query->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(error(kRebuild));
  auto main = query->integer(0);
  auto linked = query->integer(1);
  if (!main) return fail(main.error());
  if (!linked) return fail(linked.error());
  return std::array<std::int64_t, 2>{*main, *linked};
}

// Values are stored low byte first and put together by shifting, so the result does not depend on
// the machine's byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0. A wrong length, an
// infinity or a NaN rejects the whole vector.
std::optional<std::array<float, kDimensions>> read_vector(std::string_view bytes) {
  if (bytes.size() != kDimensions * 4) return std::nullopt;
  std::array<float, kDimensions> out{};
  for (std::size_t i = 0; i < kDimensions; ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 4 + b]);
    out[i] = std::bit_cast<float>(bits);
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

// The inverse of `read_vector`, low byte first. It checks neither the number of values nor whether
// they are finite, but `read_vector` refuses such a blob later.
std::string vector_bytes(std::span<const float> values) {
  std::string out;
  out.reserve(values.size() * 4);
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
  }
  return out;
}

// Hands back the cache still locked, so the rows cannot be replaced while the caller uses them.
// Counters and times are taken before the rows are read: if another connection writes in between,
// the stored key is older than the rows and the next call loads again.
Result<Locked<std::optional<Cached>>> load(const fs::path& root, const sqlite::Database& index) {
  auto now = revisions(index);
  if (!now) return fail(now.error());
  auto faces_time = modified_ns(index_file(root));
  if (!faces_time) return fail(faces_time.error());
  auto linked_time = modified_ns(linked_file(root));
  if (!linked_time) return fail(linked_time.error());
  auto cache = locked(cache_lock(), Rank::Cache);
  if (!cache) return fail(cache.error());
  const auto& held = **cache;
  // The cache holds one index at a time; a different root gives another file path and forces a
  // reload.
  if (held && held->faces_file == index_file(root) && held->revisions == *now && held->faces_modified == *faces_time &&
      held->linked_modified == *linked_time)
    return std::move(*cache);

  // Filled apart from the cache, so an error on the way leaves the earlier entry as it was.
  Cached fresh{index_file(root), *now, *faces_time, *linked_time, {}, {}};
  auto query = index.prepare("SELECT id,path,vector,linked FROM all_faces ORDER BY path,id");
  if (!query) return fail(query.error());
  for (;;) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = query->text(0);
    auto path_text = query->text(1);
    auto blob = query->blob(2);
    auto linked = query->integer(3);
    if (!id) return fail(id.error());
    if (!path_text) return fail(path_text.error());
    if (!blob) return fail(error(kRebuild));
    if (!linked) return fail(linked.error());
    const auto vector = read_vector(*blob);
    if (!vector) return fail(error(kRebuild));
    auto path = vpath::parse(*path_text);
    if (!path) return fail(path.error());
    fresh.rows.push_back(Row{std::move(*id), std::move(*path), *linked != 0});
    // Vectors lie end to end in row order: the one for row `i` starts at `i * kDimensions`. Both
    // lists must grow together, which is why every check comes before the first push.
    fresh.vectors.insert(fresh.vectors.end(), vector->begin(), vector->end());
  }
  **cache = std::move(fresh);
  return std::move(*cache);
}

}  // namespace pemrik_core::faces
