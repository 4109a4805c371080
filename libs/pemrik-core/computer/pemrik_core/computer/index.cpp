/*
 * Opens the folder index and keeps two tables in memory per drive: the writer locks and the last
 * published progress. Both are keyed by the text of the drive's root and last as long as the
 * process, each behind its own mutex. `open` makes a new connection on every call, after checking
 * that the drive is open and the path free of links.
 */
#include "pemrik_core/computer/index.hpp"

#include "pemrik_core/cloud_store/links.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
namespace {

// `IF NOT EXISTS` lets `open` run this on every call; tables already there stay as they are.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, mount TEXT NOT NULL, stamp TEXT NOT NULL, "
    "size INTEGER NOT NULL, text_state INTEGER NOT NULL); "
    "CREATE TABLE IF NOT EXISTS scans (mount TEXT PRIMARY KEY, at TEXT NOT NULL);";

std::mutex writers_lock;
std::map<std::string, std::shared_ptr<WriterLock>, std::less<>> writers;

std::mutex published_lock;
std::map<std::string, Progress, std::less<>> published_progress;

}  // namespace

fs::path index_file(const Drive& drive) { return drive.program_folder() / kIndexFile; }

Error sql(std::string_view message) {
  return error::Config{"Couldn't read the folder index: " + std::string(message)};
}

Result<sqlite::Database> open(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  const fs::path file = index_file(drive);
  // Must come before the database is opened, since opening may create the file, and a link on the
  // way would put it elsewhere.
  if (auto inside = cloud_store::no_links(drive.root(), file); !inside) return fail(inside.error());
  auto db = sqlite::Database::open_private(file, [](std::string_view message) { return sql(message); }, "");
  if (!db) return db;
  // WAL lets the status and searches read while a scan writes; NORMAL syncing is safe with
  // WAL (a crash loses at most the last commits, never the file).
  if (auto wal = db->use_wal(); !wal) return fail(wal.error());
  if (auto sync = db->run("PRAGMA synchronous=NORMAL;"); !sync) return fail(sync.error());
  if (auto made = db->run(kSchema); !made) return fail(made.error());
  return db;
}

// Finding and filling the slot under one lock gives two threads asking at once the same
// `WriterLock`; otherwise each could make its own and both would write.
std::shared_ptr<WriterLock> writer(const Drive& drive) {
  std::lock_guard hold(writers_lock);
  auto& slot = writers[drive.root().native()];
  if (!slot) slot = std::make_shared<WriterLock>();
  return slot;
}

nlohmann::ordered_json to_json(const Progress& progress) {
  // Stays null when no download is recorded, so the "model" key is present either way.
  nlohmann::ordered_json model = nullptr;
  if (progress.model) model = nlohmann::ordered_json{{"done", progress.model->done}, {"total", progress.model->total}};
  return nlohmann::ordered_json{{"running", progress.running},
                                {"done", progress.done},
                                {"total", progress.total},
                                {"photos", progress.photos},
                                {"photos_total", progress.photos_total},
                                {"photos_done", progress.photos_done},
                                {"model", std::move(model)},
                                {"errors", progress.errors}};
}

// Replaces the whole record and merges nothing, so the caller must pass complete counts each time.
void progress(const Drive& drive, const Progress& record) {
  std::lock_guard hold(published_lock);
  published_progress.insert_or_assign(drive.root().native(), record);
}

// Returns a copy made under the lock, so a later `progress` call can't change it while it is being
// read.
std::optional<Progress> published(const Drive& drive) {
  std::lock_guard hold(published_lock);
  const auto found = published_progress.find(drive.root().native());
  if (found == published_progress.end()) return std::nullopt;
  return found->second;
}

}  // namespace pemrik_core::computer
