#include "pemrik_core/computer/scan.hpp"

#include "pemrik_apple/recognition.hpp"
#include "pemrik_core/computer/folder.hpp"
#include "pemrik_core/computer/listed.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/faces/upkeep.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/in_place/stamp.hpp"
#include "pemrik_core/links/mounts.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/photos/pictures.hpp"
#include "pemrik_core/walk/walk_linked.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace pemrik_core::computer {
namespace fs = std::filesystem;
using namespace std::chrono;
namespace {

// Rows are committed in batches of this many entries, or after this long.
constexpr std::size_t kBatchEntries = 1000;
constexpr milliseconds kBatchTime{1000};

std::mutex speech_lock;
std::function<bool()> speech_check;

Result<std::int64_t> modified_ns(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return fail(Error::from_errno(errno));
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Now in UTC as RFC 3339 with "+00:00" and the fraction of a second when it has one.
std::string now_text() {
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const auto nanos = duration_cast<nanoseconds>(now - whole).count();
  const std::time_t at = system_clock::to_time_t(whole);
  std::tm utc{};
  ::gmtime_r(&at, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.' + fraction;
  }
  return out + "+00:00";
}

bool regular_file(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The parts of the settings a scan depends on.
bool same_reach(const config::Config& a, const config::Config& b) {
  return a.link == b.link && a.reading.whole_computer == b.reading.whole_computer &&
         a.reading.owns_vault == b.reading.owns_vault && a.reading.exclusions == b.reading.exclusions &&
         a.features == b.features;
}

struct Work {
  VPath path;
  fs::path real;
  bool file = false;
  std::size_t mount = 0;  // in the scan's list of walked links
  std::optional<std::int64_t> modified;
  // The stamp from the walk's own metadata; none when the walk read none.
  std::optional<std::string> stamp;
};

// How often an unchanged stretch of entries looks at the settings file and publishes its
// progress; an entry that was read does both at once.
constexpr std::size_t kCheckEvery = 512;

// An open write transaction on the index, committed in batches.
class Batch {
public:
  explicit Batch(const sqlite::Database& db) : db_(db) {}
  Status begin() {
    if (open_) return {};
    if (auto begun = db_.run("BEGIN"); !begun) return begun;
    open_ = true;
    entries_ = 0;
    started_ = steady_clock::now();
    return {};
  }
  Status counted() {
    if (++entries_ >= kBatchEntries || steady_clock::now() - started_ >= kBatchTime) return commit();
    return {};
  }
  Status commit() {
    if (!open_) return {};
    open_ = false;
    return db_.run("COMMIT");
  }
  ~Batch() {
    if (open_) (void)db_.run("COMMIT");  // what was written stays; an error was already returned
  }

private:
  const sqlite::Database& db_;
  bool open_ = false;
  std::size_t entries_ = 0;
  steady_clock::time_point started_;
};

// Whether a row with the entry's own stamp needs no work; only a row whose text is kept
// looks for it in the text store.
bool up_to_date(std::int64_t state, const Drive& drive, const VPath& path, bool recording, bool speech) {
  if (state == 1) return regular_file(text_path(drive, path));
  if (state == 0) return !(recording && !speech);
  return state >= 2;
}

// Forgets every row whose path is not in `shown`, with its stored text and its linked photo
// and face rows; all paths are read before any is deleted.
Status prune_rows(const Drive& drive, const sqlite::Database& db, const std::unordered_set<std::string>& shown) {
  auto rows = db.prepare("SELECT path FROM files");
  if (!rows) return fail(rows.error());
  std::vector<std::string> paths;
  for (;;) {
    auto more = rows->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto text = rows->text(0);
    if (!text) return fail(text.error());
    paths.push_back(std::move(*text));
  }
  std::vector<VPath> gone;
  for (const auto& text : paths) {
    if (shown.contains(text)) continue;
    auto path = vpath::parse(text);
    if (!path) return fail(path.error());
    if (!shown.contains(path->str())) gone.push_back(std::move(*path));
  }
  if (gone.empty()) return {};
  auto drop = db.prepare("DELETE FROM files WHERE path=?1");
  if (!drop) return fail(drop.error());
  if (auto begun = db.run("BEGIN"); !begun) return begun;
  for (const auto& path : gone) {
    drop->reset();
    drop->bind(1, path.str());
    if (auto ok = drop->run(); !ok) {
      (void)db.run("ROLLBACK");  // the rows stay for the next prune; the failure is returned
      return ok;
    }
    remove_quietly(text_path(drive, path));
  }
  if (auto ok = db.run("COMMIT"); !ok) return ok;
  if (auto forgot = photos::forget_linked(drive, gone); !forgot) return forgot;
  return faces::forget_linked(drive, gone);
}

}  // namespace

void set_speech_check(std::function<bool()> check) {
  std::lock_guard hold(speech_lock);
  speech_check = std::move(check);
}

bool speech_allowed() {
  std::function<bool()> check;
  {
    std::lock_guard hold(speech_lock);
    check = speech_check;
  }
  return check ? check() : pemrik_apple::speech_allowed();
}

namespace {

// No folder link and no index yet: nothing to read and nothing to forget, so a scan makes no
// index and keeps no file of the drive open (the background cycle scans every drive).
bool nothing_to_scan(const Drive& drive) {
  auto settings = drive.config();
  if (!settings) return false;  // the scan reports it
  for (const auto& mount : links::mounts(drive, *settings))
    if (in_place::folder_link(*settings, mount.at)) return false;
  std::error_code ec;
  return !fs::exists(index_file(drive), ec) && !ec;
}

}  // namespace

Status scan(const Drive& drive) {
  const auto lock = writer(drive);
  bool broken = false;
  auto held = lock->try_lock(broken);
  if (!held) {
    if (broken) return fail(sql("a scan or a settings change stopped while holding the writer lock"));
    return {};
  }
  if (nothing_to_scan(drive)) return {};
  Progress progress;
  progress.running = true;
  computer::progress(drive, progress);
  if (photos::enabled(drive) && !photos::model_ready()) {
    progress.model = Download{0, kPhotoModelBytes};
    computer::progress(drive, progress);
    auto fetched = photos::get_model([&](std::uint64_t bytes) {
      progress.model = Download{bytes, kPhotoModelBytes};
      computer::progress(drive, progress);
    });
    progress.model.reset();
    if (!fetched) progress.errors.push_back("Photo search: couldn't download its model: " + fetched.error().message());
    computer::progress(drive, progress);
  }
  auto done = scan_inner(drive, progress);
  progress.running = false;
  if (!done) progress.errors.push_back(done.error().message());
  computer::progress(drive, progress);
  return done;
}

Status scan_inner(const Drive& drive, Progress& progress) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  auto settings_time = modified_ns(drive.config_file());
  if (!settings_time) return fail(settings_time.error());
  auto db = open(drive);
  if (!db) return fail(db.error());
  const bool speech = speech_allowed();

  // The work list: every entry of every folder link, through its folder source.
  std::vector<Work> work;
  std::vector<VPath> walked;
  // Per walked link: its path as text, and whether the drive has a real folder where it is
  // mounted (only then can a real drive entry hide one of its entries).
  std::vector<std::string> mount_texts;
  std::vector<bool> on_drive;
  for (const auto& mount : links::mounts(drive, *settings)) {
    if (!in_place::folder_link(*settings, mount.at)) continue;
    if (const auto* folder = dynamic_cast<const Folder*>(mount.source.get())) {
      if (auto top = folder->stat({}); !top) {
        progress.errors.push_back(mount.at.str() + ": " + top.error().message());
        continue;
      }
      // The walk's own metadata gives each entry's kind and time, so none is read twice.
      auto problems = folder->walk_stat([&](const live::Names& names, fs::path&& real, const struct stat& info) {
        auto path = live::drive_path(mount.at, names);
        if (!path) return;
        const auto at = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        work.push_back(Work{std::move(*path), std::move(real), S_ISREG(info.st_mode), walked.size(), at, in_place::stamp(info)});
      });
      progress.errors.insert(progress.errors.end(), problems.begin(), problems.end());
    } else {
      auto items = walk::walk_linked(mount, progress.errors);
      if (!items) {
        progress.errors.push_back(mount.at.str() + ": " + items.error().message());
        continue;
      }
      for (auto& item : *items) {
        auto at = modified_ns(item.real);
        work.push_back(Work{std::move(item.path), std::move(item.real), item.entry.is_file, walked.size(),
                            at ? std::optional(*at) : std::nullopt, std::nullopt});
      }
    }
    auto row = db->prepare("INSERT OR IGNORE INTO scans VALUES (?1, '')");
    if (!row) return fail(row.error());
    row->bind(1, mount.at.str());
    if (auto ok = row->run(); !ok) return ok;
    walked.push_back(mount.at);
    mount_texts.push_back(mount.at.str());
    on_drive.push_back(disk::Metadata::of(drive.disk().os_path(mount.at), true).has_value());
  }
  // Newest first, so what changed lately is read first.
  std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) {
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  progress.total = work.size();

  // The photos that need reading, for the progress counts only.
  std::set<std::size_t> selected;
  if (photos::enabled(drive)) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < work.size(); ++i)
      if (work[i].file && photos::is_photo(work[i].real)) candidates.push_back(i);
    if (!candidates.empty()) {
      std::optional<photos::Stamps> photo_stamps;
      if (photos::model_ready()) photo_stamps = photos::linked_stamps(drive).value_or(photos::Stamps{});
      std::optional<std::map<std::string, std::optional<std::string>>> face_stamps;
      if (faces::enabled(drive)) {
        face_stamps.emplace();
        if (auto linked = faces::open_file(drive, faces::kLinkedFile))
          if (auto read = faces::linked_stamps(*linked)) face_stamps = std::move(*read);
      }
      for (const std::size_t i : candidates) {
        const Work& entry = work[i];
        bool needed = photo_stamps && photos::linked_needs_reading(*photo_stamps, entry.path, entry.real);
        if (!needed && face_stamps) {
          const auto now = in_place::stamp(entry.real);
          const auto found = face_stamps->find(entry.path.str());
          needed = found == face_stamps->end() || !found->second ? now.has_value() : found->second != now;
        }
        if (!needed) continue;
        if (auto mode = modes::mode_of(drive, entry.path); mode && *mode == modes::Mode::Excluded) continue;
        selected.insert(i);
      }
    }
    progress.photos_total = selected.size();
  }
  computer::progress(drive, progress);

  // Every row as it was when the scan began, read at once instead of one look-up per entry.
  // A row that an on-demand read writes meanwhile is at worst read again by this scan.
  std::unordered_map<std::string, std::pair<std::string, std::int64_t>> rows;
  {
    auto all = db->prepare("SELECT path, stamp, text_state FROM files");
    if (!all) return fail(all.error());
    for (;;) {
      auto more = all->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto path = all->text(0);
      auto text = all->text(1);
      auto state = all->integer(2);
      if (!path) return fail(path.error());
      if (!text) return fail(text.error());
      if (!state) return fail(state.error());
      rows.insert_or_assign(std::move(*path), std::pair(std::move(*text), *state));
    }
  }
  auto drop = db->prepare("DELETE FROM files WHERE path=?1");
  auto write = db->prepare("INSERT OR REPLACE INTO files VALUES (?1,?2,?3,?4,?5)");
  if (!drop) return fail(drop.error());
  if (!write) return fail(write.error());
  Batch batch(*db);
  // What the folder links show, for the prune at the end: every walked entry but those a
  // real drive entry hides.
  std::unordered_set<std::string> shown;
  shown.reserve(work.size());

  // The folder settings may change while a scan runs: links added or removed by hand, the
  // mode switched, other exclusions. Looked at regularly, after each entry that was read and
  // once more at the end.
  const auto settings_changed = [&]() -> Result<bool> {
    auto time_now = modified_ns(drive.config_file());
    if (!time_now) return fail(time_now.error());
    if (*time_now == *settings_time) return false;
    auto again = drive.config();
    if (!again || !same_reach(*again, *settings)) {
      if (auto committed = batch.commit(); !committed) return fail(committed.error());
      if (auto pruned = prune(drive); !pruned) return fail(pruned.error());
      return true;
    }
    settings_time = *time_now;
    return false;
  };
  bool worked = false;  // the last entry was read

  for (std::size_t i = 0; i < work.size(); ++i) {
    const Work& entry = work[i];
    if (worked || i % kCheckEvery == 0) {
      auto changed = settings_changed();
      if (!changed) return fail(changed.error());
      if (*changed) return fail(error::Config{std::string(kSettingsChanged)});
      if (i > 0) computer::progress(drive, progress);
    }
    worked = false;
    // A real drive entry at the same path hides the linked one.
    if (on_drive[entry.mount] && disk::resolve(drive.disk(), entry.path)) continue;
    std::string key = entry.path.str();
    const auto before = entry.stamp ? entry.stamp : in_place::stamp(entry.real);
    if (!before) {
      shown.insert(std::move(key));
      continue;
    }
    if (auto begun = batch.begin(); !begun) return begun;

    const auto found = rows.find(key);
    const std::pair<std::string, std::int64_t>* stored = found == rows.end() ? nullptr : &found->second;
    const auto kind = entry.file ? extract::classify(entry.real) : extract::FileKind::Unknown;
    const bool recording = kind == extract::FileKind::Recording;
    if (entry.file && (kind == extract::FileKind::PlainText || kind == extract::FileKind::Unknown)) {
      // Plain texts are read as they are and never kept.
      if (stored) {
        drop->reset();
        drop->bind(1, key);
        if (auto ok = drop->run(); !ok) return ok;
        remove_quietly(text_path(drive, entry.path));
      }
    } else if (!(stored && stored->first == *before &&
                 up_to_date(stored->second, drive, entry.path, recording, speech))) {
      worked = true;
      const fs::path kept = text_path(drive, entry.path);
      remove_quietly(kept);
      std::int64_t state = 0;
      bool failed = false;
      if (entry.file) {
        if (auto indexed = computer::index_linked(drive, entry.path, entry.real); !indexed) {
          progress.errors.push_back(entry.path.str() + ": " + indexed.error().message());
          state = -1;
          failed = true;
        }
      }
      if (!failed) state = !speech && recording ? -2 : regular_file(kept) ? 1 : 0;
      if (in_place::stamp(entry.real) == before) {
        const auto size = entry.file ? disk::Metadata::of(entry.real).value_or(disk::Metadata{}).size : 0;
        write->reset();
        write->bind(1, key).bind(2, mount_texts[entry.mount]).bind(3, *before);
        write->bind(4, static_cast<std::int64_t>(size)).bind(5, state);
        if (auto ok = write->run(); !ok) return ok;
      }
    }

    if (entry.file) {
      auto photo = photos::index_linked(drive, entry.path, entry.real);
      if (!photo) {
        progress.errors.push_back(entry.path.str() + ": " + photo.error().message());
      } else if (auto face = faces::index_linked(drive, entry.path, entry.real); !face) {
        progress.errors.push_back(entry.path.str() + ": " + face.error().message());
      } else if (*photo) {
        ++progress.photos;
        worked = true;
      }
      if (selected.contains(i)) ++progress.photos_done;
    }
    shown.insert(std::move(key));
    ++progress.done;
    if (auto ok = batch.counted(); !ok) return ok;
  }
  if (auto committed = batch.commit(); !committed) return committed;
  if (auto changed = settings_changed(); !changed) return fail(changed.error());
  else if (*changed) return fail(error::Config{std::string(kSettingsChanged)});
  computer::progress(drive, progress);

  if (auto pruned = prune_rows(drive, *db, shown); !pruned) return pruned;
  forget_checked(drive.root());
  auto finished = db->prepare("UPDATE scans SET at=?2 WHERE mount=?1");
  if (!finished) return fail(finished.error());
  const std::string at = now_text();
  for (const auto& mount : walked) {
    finished->reset();
    finished->bind(1, mount.str()).bind(2, at);
    if (auto ok = finished->run(); !ok) return ok;
  }
  return {};
}

Status prune(const Drive& drive) {
  struct stat info {};
  if (::stat(index_file(drive).c_str(), &info) != 0) return {};
  auto db = open(drive);
  if (!db) return fail(db.error());
  std::unordered_set<std::string> shown;
  for (const auto& item : indexed(drive, Access::owner(), VPath())) shown.insert(item.path.str());
  return prune_rows(drive, *db, shown);
}

}  // namespace pemrik_core::computer
