#include "pemrik_core/standins.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/originals.hpp"
#include "pemrik_core/cloud_store/place.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/removed.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace pemrik_core::standins {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 38> kEligible = {
    "jpg", "png", "gif",  "bmp",  "tif",  "dng",  "cr2",  "cr3",  "nef",  "arw",  "raf",  "orf",  "rw2",
    "mp4", "mov", "m4v",  "avi",  "mkv",  "pdf",  "doc",  "xls",  "ppt",  "odt",  "ods",  "odp",  "key",
    "jpeg", "webp", "tiff", "heic", "heif", "avif", "webm", "docx", "xlsx", "pptx", "pages", "numbers"};

fs::path index_file(const Drive& drive) { return drive.program_folder() / "evicted.json"; }

Error unreadable() { return error::Import{std::string(kUnreadable)}; }

nlohmann::ordered_json settings_json(const Settings& settings) {
  nlohmann::ordered_json out;
  out["optimize"] = settings.optimize;
  out["limit_bytes"] = settings.limit_bytes;
  return out;
}

nlohmann::ordered_json pins_json(const std::set<VPath>& pins) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& pin : pins) out.push_back(pin.str());
  return out;
}

}  // namespace

std::string to_json(const Index& index) {
  nlohmann::ordered_json out;
  out["settings"] = settings_json(index.settings);
  out["evicted"] = nlohmann::ordered_json::object();
  for (const auto& [path, file] : index.evicted) out["evicted"][path.str()] = cloud_store::to_json(file);
  out["pins"] = pins_json(index.pins);
  out["opened"] = nlohmann::ordered_json::object();
  for (const auto& [path, clock] : index.opened) out["opened"][path.str()] = clock;
  out["clock"] = index.clock;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Index> index_from_json(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return fail(unreadable());
  for (const char* key : {"settings", "evicted", "pins", "opened", "clock"})
    if (!value.contains(key)) return fail(unreadable());
  const auto& settings = value["settings"];
  if (!settings.is_object() || !settings.contains("optimize") || !settings.contains("limit_bytes") ||
      !settings["optimize"].is_boolean() || !settings["limit_bytes"].is_number_unsigned() ||
      !value["evicted"].is_object() || !value["pins"].is_array() || !value["opened"].is_object() ||
      !value["clock"].is_number_unsigned())
    return fail(unreadable());
  Index index;
  index.settings = Settings{settings["optimize"].get<bool>(), settings["limit_bytes"].get<std::uint64_t>()};
  for (const auto& [key, item] : value["evicted"].items()) {
    auto path = vpath::parse(key);
    auto file = cloud_store::saved_file_from_json(item);
    if (!path || !file) return fail(unreadable());
    index.evicted.insert_or_assign(std::move(*path), std::move(*file));
  }
  for (const auto& item : value["pins"]) {
    if (!item.is_string()) return fail(unreadable());
    auto path = vpath::parse(item.get<std::string>());
    if (!path) return fail(unreadable());
    index.pins.insert(std::move(*path));
  }
  for (const auto& [key, item] : value["opened"].items()) {
    auto path = vpath::parse(key);
    if (!path || !item.is_number_unsigned()) return fail(unreadable());
    index.opened.insert_or_assign(std::move(*path), item.get<std::uint64_t>());
  }
  index.clock = value["clock"].get<std::uint64_t>();
  return index;
}

std::string to_json(const Status& status) {
  nlohmann::ordered_json out;
  out["settings"] = settings_json(status.settings);
  out["pins"] = pins_json(status.pins);
  out["local_bytes"] = status.local_bytes;
  out["evicted_bytes"] = status.evicted_bytes;
  out["freeable_bytes"] = status.freeable_bytes;
  return out.dump();
}

namespace {

// The index as last read from each drive's file, with its text, kept with the file's stamp:
// every write into the drive looks at the index, and it changes only when `save` renames a
// new file into place.
struct Read {
  std::string text;
  Index index;
};
files::StampedCache<Read>& read_before() {
  static files::StampedCache<Read> kept(16);
  return kept;
}

// A stamp a second old: the file took it from a rename since, so another rename gives it a
// new time. Within the same clock tick a reused inode of the same size could look alike,
// so a newer stamp is trusted only when the text read matches.
bool settled(const files::Stamp& stamp) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return stamp.modified_ns + 1'000'000'000 < now;
}

}  // namespace

Result<Index> load(const Drive& drive) {
  const auto file = index_file(drive);
  // Opened from the drive's root without following links, and stamped through the same open
  // file, so the stamp is the one of the text read.
  auto opened = files::open_beneath(drive.root(), file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!opened) {
    const auto* io = opened.error().get_if<error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return Index{};
    return fail(cloud_store::beneath_failure(opened.error()));
  }
  const files::Stamp stamp = files::stamp_of(opened->get());
  auto& cache = read_before();
  if (auto known = cache.find(file, stamp)) return known->index;
  auto text = files::read_up_to(opened->get(), UINT64_MAX);
  if (!text) return fail(text.error());
  if (auto known = cache.latest(file); known && known->text == *text) {
    cache.keep(file, stamp, known, settled(stamp));
    return known->index;
  }
  auto index = index_from_json(*text);
  if (!index) return index;
  cache.keep(file, stamp, std::make_shared<const Read>(Read{std::move(*text), *index}), settled(stamp));
  return index;
}

pemrik_core::Status save(const Drive& drive, const Index& index) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto file = index_file(drive);
  if (auto ok = cloud_store::no_links(drive.root(), file); !ok) return fail(ok.error());
  if (auto ok = files::write_beneath(drive.root(), file, to_json(index)); !ok)
    return fail(cloud_store::beneath_failure(ok.error()));
  return {};
}

namespace {

// How long this process keeps the file's lock while its threads hand the turn to each
// other; past it the lock is let go and taken again, so that another process may get in.
constexpr auto kKeepFileFor = std::chrono::milliseconds(200);

// One slot per lock file for the whole process, never freed. A flag under a mutex rather than
// a mutex held: a thread asking again while it holds the lock waits out its patience as it
// would on the file, instead of misbehaving. Waiters queue in the order they came, each on
// its own condition, and a turn given back goes to the first of them.
struct Slot {
  struct Waiter {
    std::condition_variable woken;
    bool granted = false;
  };
  bool taken = false;
  std::deque<Waiter*> queue;
  std::atomic<std::size_t> waiting = 0;
  // The file's lock on its way from a holder to the waiter it handed the turn to.
  std::optional<files::FileLock> passed;
  // Since when this process holds the file's lock without a break.
  std::chrono::steady_clock::time_point held_since;
};

struct Slots {
  std::mutex lock;
  std::map<fs::path, Slot> all;
};

Slots& slots() {
  static Slots every;
  return every;
}

// The slot, its turn taken, and the file's lock when the turn came with it; no slot once
// the deadline passed.
std::pair<Slot*, std::optional<files::FileLock>> take_turn(const fs::path& file,
                                                           std::chrono::steady_clock::time_point deadline) {
  auto& every = slots();
  std::unique_lock hold(every.lock);
  Slot& slot = every.all[file];
  if (!slot.taken && slot.queue.empty()) {
    slot.taken = true;
    return {&slot, std::nullopt};
  }
  Slot::Waiter me;
  slot.queue.push_back(&me);
  ++slot.waiting;
  if (!me.woken.wait_until(hold, deadline, [&] { return me.granted; })) {
    std::erase(slot.queue, &me);
    --slot.waiting;
    return {nullptr, std::nullopt};
  }
  return {&slot, std::exchange(slot.passed, std::nullopt)};
}

// Gives the turn to the first waiter, with the file's lock when it was held for less than
// `kKeepFileFor`; with nobody waiting the file's lock goes first, then the turn.
void give_turn(Slot& slot, std::optional<files::FileLock> held) {
  auto& every = slots();
  std::unique_lock hold(every.lock);
  if (held && !slot.queue.empty() && std::chrono::steady_clock::now() - slot.held_since < kKeepFileFor) {
    slot.passed = std::move(held);
  } else if (held) {
    hold.unlock();
    held.reset();  // the turn is still this thread's: no thread of this process asks the file meanwhile
    hold.lock();
  }
  if (slot.queue.empty()) {
    slot.taken = false;
    return;
  }
  Slot::Waiter* next = slot.queue.front();
  slot.queue.pop_front();
  --slot.waiting;
  next->granted = true;
  next->woken.notify_one();
}

}  // namespace

Guard::Guard(Guard&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), held_(std::exchange(other.held_, std::nullopt)) {}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    give_back();
    slot_ = std::exchange(other.slot_, nullptr);
    held_ = std::exchange(other.held_, std::nullopt);
  }
  return *this;
}

Guard::~Guard() { give_back(); }

void Guard::give_back() {
  if (auto* slot = static_cast<Slot*>(std::exchange(slot_, nullptr))) give_turn(*slot, std::exchange(held_, std::nullopt));
}

bool Guard::wanted() const {
  return slot_ && static_cast<const Slot*>(slot_)->waiting.load(std::memory_order_relaxed) > 0;
}

Result<Guard> lock(const Drive& drive, std::chrono::milliseconds wait) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto file = drive.program_folder() / "originals.lock";
  if (auto ok = cloud_store::no_links(drive.root(), file); !ok) return fail(ok.error());
  // A bounded wait: an AI app's tool call gets a sentence instead of hanging behind a long
  // download or eviction of another process.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto [slot, passed] = take_turn(file, deadline);
  if (!slot) return fail(error::Import{std::string(kBusy)});
  if (passed) return Guard(slot, std::move(passed));
  // Given back, file lock or not, however this ends.
  Guard pending(slot, std::nullopt);
  const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()),
                             std::chrono::milliseconds(0));
  auto held = files::FileLock::exclusive_within(drive.root(), file, left);
  if (!held) return fail(held.error());
  if (!*held) return fail(error::Import{std::string(kBusy)});
  slot->held_since = std::chrono::steady_clock::now();
  pending.held_ = std::move(**held);
  return pending;
}

Result<std::optional<cloud_store::SavedFile>> record(const Drive& drive, const VPath& path) {
  const auto real = vpath::to_os(path, drive.root());
  if (auto ok = cloud_store::no_links(drive.root(), real); !ok) return fail(ok.error());
  struct stat info {};
  if (::lstat(real.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<cloud_store::SavedFile>{};
    return fail(Error::from_errno(errno));
  }
  if (!S_ISREG(info.st_mode) || info.st_size != 0) return std::optional<cloud_store::SavedFile>{};
  auto index = load(drive);
  if (!index) return fail(index.error());
  const auto entry = index->evicted.find(path);
  if (entry == index->evicted.end() || entry->second.modified != info.st_mtim.tv_sec)
    return std::optional<cloud_store::SavedFile>{};
  return std::optional<cloud_store::SavedFile>(entry->second);
}

bool is_evicted(const Drive& drive, const VPath& path) {
  auto entry = record(drive, path);
  return entry && *entry;
}

std::uint64_t size(const Drive& drive, const VPath& path, std::uint64_t length) {
  if (length != 0) return length;
  auto entry = record(drive, path);
  return entry && *entry ? (*entry)->size : 0;
}

bool eligible(const VPath& path) {
  if (path.is_root()) return false;
  const std::string_view name = path.name();
  const auto dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kEligible.begin(), kEligible.end(), extension) != kEligible.end();
}

pemrik_core::Status configure(const Drive& drive, std::uint64_t limit_bytes, bool optimize) {
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto index = load(drive);
  if (!index) return fail(index.error());
  index->settings = Settings{optimize, limit_bytes};
  return save(drive, *index);
}

pemrik_core::Status check_paths(const Drive& drive) {
  auto index = load(drive);
  if (!index) return fail(index.error());
  for (const auto& [path, file] : index->evicted)
    if (!disk::resolve(drive.disk(), path)) return fail(error::Import{std::string(kMovedOutside)});
  return {};
}

Result<Status> status(const Drive& drive) {
  auto index = load(drive);
  if (!index) return fail(index.error());
  Status out;
  out.settings = index->settings;
  out.pins = index->pins;
  std::uint64_t freeable = 0;
  for (const auto& item : disk::Walk(drive.disk(), VPath{})) {
    if (!item.metadata.is_file() || !eligible(item.path)) continue;
    auto entry = record(drive, item.path);
    if (!entry) return fail(entry.error());
    if (*entry) {
      out.evicted_bytes += (*entry)->size;
      continue;
    }
    out.local_bytes += item.metadata.size;
    const bool pinned = std::any_of(out.pins.begin(), out.pins.end(),
                                    [&](const VPath& pin) { return vpath::starts_with(item.path, pin); });
    if (pinned) continue;
    auto saved = cloud_store::saved_file(drive, item.path);
    if (!saved) return fail(saved.error());
    if (*saved) freeable += item.metadata.size;
  }
  const std::uint64_t over =
      out.local_bytes > out.settings.limit_bytes ? out.local_bytes - out.settings.limit_bytes : 0;
  out.freeable_bytes = std::min(freeable, over);
  return out;
}

namespace {

std::shared_mutex hooks_lock;
Fetcher& fetcher_slot() {
  static Fetcher installed;
  return installed;
}
Trimmer& trimmer_slot() {
  static Trimmer installed;
  return installed;
}

Error sentence(std::string_view text) { return error::Import{std::string(text)}; }

bool pinned(const Index& index, const VPath& path) {
  return std::any_of(index.pins.begin(), index.pins.end(),
                     [&](const VPath& pin) { return vpath::starts_with(path, pin); });
}

Result<bool> kept_in_cloud(const Drive& drive) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  return settings->storage.location == config::StorageLocation::Cloud;
}

// Stamps the path as opened now.
pemrik_core::Status stamp_opened(const Drive& drive, const VPath& path) {
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto index = load(drive);
  if (!index) return fail(index.error());
  index->opened[path] = ++index->clock;
  return save(drive, *index);
}

// An empty file that is not a stand-in may still be a stand-in moved outside the program:
// then an entry whose path is gone carries this file's time. Only that file's possible
// records are looked at, so one moved stand-in does not stop every other empty file.
pemrik_core::Status check_empty_file(const Drive& drive, const VPath& path, std::int64_t modified_seconds) {
  auto index = load(drive);
  if (!index) return fail(index.error());
  if (index->evicted.contains(path)) return {};
  for (const auto& [other, file] : index->evicted)
    if (file.modified == modified_seconds && !disk::resolve(drive.disk(), other)) return fail(sentence(kMovedOutside));
  return {};
}

struct Candidate {
  std::uint64_t opened = 0;
  VPath path;
  disk::Metadata metadata;
};

struct stat_times {
  std::uint64_t size;
  std::int64_t seconds;
  std::int64_t nanos;
  ino_t inode;
};

std::optional<stat_times> times_of(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return stat_times{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ino};
}

bool matches(const std::optional<stat_times>& now, const disk::Metadata& then) {
  return now && now->size == then.size && now->seconds == then.modified_seconds && now->nanos == then.modified_nanos;
}

// An empty file beside the original carrying its time, flushed; its path.
Result<fs::path> empty_stand_in(const fs::path& folder, const disk::Metadata& metadata) {
  auto file = cloud_store::TemporaryFile::beside(folder);
  if (!file) return fail(file.error());
  if (auto ok = file->finish(metadata.modified_seconds, metadata.modified_nanos); !ok) return fail(ok.error());
  fs::path made = file->path();
  if (auto ok = file->keep(); !ok) return fail(ok.error());
  return made;
}

// Puts the stand-in in place of one original. The two files are exchanged in one step, and
// the original, now under the temporary name, is compared with the cloud copy's record: on
// any difference (a writer changed it after the walk) it is exchanged back, so no edit is lost.
pemrik_core::Status swap_in(const fs::path& real, const fs::path& stand_in, const Candidate& candidate,
                            const cloud_store::SavedFile& saved) {
  const auto ours = times_of(stand_in);
  if (!ours) {
    ::unlink(stand_in.c_str());
    return fail(Error::from_errno(ENOENT));
  }
  if (::renameat2(AT_FDCWD, stand_in.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) != 0) {
    const int number = errno;
    ::unlink(stand_in.c_str());
    return fail(Error::from_errno(number));
  }
  // `stand_in` now names the original.
  const auto original = times_of(stand_in);
  bool same = matches(original, candidate.metadata);
  if (same) {
    auto id = hash::file_sha256(stand_in);
    same = id && *id == saved.hash && matches(times_of(stand_in), candidate.metadata);
  }
  if (same) {
    ::unlink(stand_in.c_str());
    return {};
  }
  // Changed: bring the original back, unless a writer has meanwhile put a new file at the
  // path (then its file stays and the older content goes, as any rename over it would do).
  const auto at_path = times_of(real);
  if (at_path && at_path->inode == ours->inode) {
    if (::renameat2(AT_FDCWD, stand_in.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) != 0)
      return fail(Error::from_errno(errno));
  }
  ::unlink(stand_in.c_str());
  return fail(sentence(kChangedWhileFreeing));
}

}  // namespace

void set_fetcher(Fetcher fetcher) {
  std::unique_lock lock(hooks_lock);
  fetcher_slot() = std::move(fetcher);
}

void set_trimmer(Trimmer trimmer) {
  std::unique_lock lock(hooks_lock);
  trimmer_slot() = std::move(trimmer);
}

Trimmer trimmer() {
  std::shared_lock lock(hooks_lock);
  return trimmer_slot();
}

pemrik_core::Status ensure_local(const Drive& drive, const VPath& path, const cloud_store::ProgressSink& progress) {
  const bool counts = eligible(path);
  if (counts) {
    auto metadata = disk::Metadata::of(vpath::to_os(path, drive.root()), true);
    if (!metadata) return fail(Error::from_errno(ENOENT));
    if (metadata->size == 0) {
      if (auto ok = check_empty_file(drive, path, metadata->modified_seconds); !ok) return ok;
    }
  }
  auto entry = record(drive, path);
  if (!entry) return fail(entry.error());
  if (*entry) {
    auto cloud = kept_in_cloud(drive);
    if (!cloud) return fail(cloud.error());
    if (!*cloud) return fail(sentence(kNeedsCloud));
    Fetcher fetcher;
    {
      std::shared_lock lock(hooks_lock);
      fetcher = fetcher_slot();
    }
    if (!fetcher) return fail(sentence(kNoFetcher));
    if (auto ok = fetcher(drive, path, progress); !ok) return ok;
  }
  if (counts) return stamp_opened(drive, path);
  return {};
}

pemrik_core::Status fetch(const Drive& drive, const VPath& path, cloud_store::ObjectStore& store,
                          const cloud_store::Key& key, const cloud_store::ProgressSink& progress) {
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto cloud = kept_in_cloud(drive);
  if (!cloud) return fail(cloud.error());
  if (!*cloud) return {};
  auto entry = record(drive, path);
  if (!entry) return fail(entry.error());
  if (!*entry) return {};
  auto index = load(drive);
  if (!index) return fail(index.error());
  if (auto ok = cloud_store::fetch_saved(drive, path, **entry, store, key, progress); !ok) return ok;
  index->evicted.erase(path);
  index->opened[path] = ++index->clock;
  return save(drive, *index);
}

pemrik_core::Status materialize(const Drive& drive, const VPath& path, const cloud_store::ProgressSink& progress) {
  auto resolved = disk::resolve(drive.disk(), path);
  if (!resolved) return fail(error::NotFound{path.str()});
  auto metadata = disk::Metadata::of(vpath::to_os(*resolved, drive.root()), true);
  if (metadata && metadata->is_file()) return ensure_local(drive, *resolved, progress);
  for (const auto& item : disk::Walk(drive.disk(), *resolved)) {
    if (!item.metadata.is_file()) continue;
    auto entry = record(drive, item.path);
    if (!entry) return fail(entry.error());
    if (*entry) {
      if (auto ok = ensure_local(drive, item.path, progress); !ok) return ok;
    }
  }
  return {};
}

pemrik_core::Status pin(const Drive& drive, const VPath& path, bool keep, const cloud_store::ProgressSink& progress) {
  auto resolved = disk::resolve(drive.disk(), path);
  if (!resolved) return fail(error::NotFound{path.str()});
  bool was_pinned = false;
  {
    auto guard = lock(drive);
    if (!guard) return fail(guard.error());
    auto index = load(drive);
    if (!index) return fail(index.error());
    was_pinned = index->pins.contains(*resolved);
    if (keep)
      index->pins.insert(*resolved);
    else
      index->pins.erase(*resolved);
    if (auto ok = save(drive, *index); !ok) return ok;
  }
  if (!keep) return {};
  auto brought = materialize(drive, *resolved, progress);
  if (brought || was_pinned) return brought;
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto index = load(drive);
  if (!index) return fail(index.error());
  index->pins.erase(*resolved);
  if (auto ok = save(drive, *index); !ok) return ok;
  return brought;
}

Result<std::uint64_t> enforce(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& key,
                              const std::optional<VPath>& keep) {
  auto guard = lock(drive);
  if (!guard) return fail(guard.error());
  auto index = load(drive);
  if (!index) return fail(index.error());
  auto cloud = kept_in_cloud(drive);
  if (!cloud) return fail(cloud.error());
  if (!*cloud || !index->settings.optimize) return 0;

  std::uint64_t local = 0;
  std::vector<Candidate> candidates;
  for (const auto& item : disk::Walk(drive.disk(), VPath{})) {
    if (!item.metadata.is_file() || !eligible(item.path) || item.metadata.size == 0) continue;
    local += item.metadata.size;
    if (pinned(*index, item.path) || (keep && *keep == item.path)) continue;
    const auto opened = index->opened.find(item.path);
    candidates.push_back(Candidate{opened == index->opened.end() ? 0 : opened->second, item.path, item.metadata});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.opened != b.opened) return a.opened < b.opened;
    return a.path < b.path;
  });

  std::uint64_t freed = 0;
  for (const auto& candidate : candidates) {
    if (local <= index->settings.limit_bytes) break;
    auto saved = cloud_store::verified_file(drive, candidate.path, store, key);
    if (!saved) return fail(saved.error());
    if (!*saved) continue;
    const fs::path real = vpath::to_os(candidate.path, drive.root());
    if (auto ok = cloud_store::no_links(drive.root(), real); !ok) return fail(ok.error());
    if (removed::is_removed(drive, candidate.path)) continue;
    // The index lists the file before the file is replaced.
    index->evicted[candidate.path] = **saved;
    if (auto ok = save(drive, *index); !ok) return fail(ok.error());
    if (!real.has_parent_path()) return fail(sentence(cloud_store::kInvalidFolder));
    auto stand_in = empty_stand_in(real.parent_path(), candidate.metadata);
    if (!stand_in) return fail(stand_in.error());
    if (auto ok = cloud_store::no_links(drive.root(), real); !ok) {
      ::unlink(stand_in->c_str());
      return fail(ok.error());
    }
    if (!matches(times_of(real), candidate.metadata)) {
      ::unlink(stand_in->c_str());
      return fail(sentence(kChangedWhileFreeing));
    }
    if (auto ok = swap_in(real, *stand_in, candidate, **saved); !ok) return fail(ok.error());
    freed += candidate.metadata.size;
    local -= candidate.metadata.size;
  }
  return freed;
}

namespace {

// The path at or below `from` moved under `to`.
Result<VPath> rebased(const VPath& path, const VPath& from, const VPath& to) {
  VPath out = to;
  for (std::size_t i = from.depth(); i < path.depth(); ++i) {
    auto next = vpath::join(out, path.names()[i]);
    if (!next) return fail(next.error());
    out = std::move(*next);
  }
  return out;
}

Result<std::optional<cloud_store::SavedFile>> stand_in_before_writing(const Drive& drive, const VPath& path) {
  const auto real = vpath::to_os(path, drive.root());
  if (auto ok = cloud_store::no_links(drive.root(), real); !ok) return fail(ok.error());
  if (!disk::Metadata::of(real, true)) return std::optional<cloud_store::SavedFile>{};
  return record(drive, path);
}

}  // namespace

Error problem(std::string_view message) { return error::Import{std::string(message)}; }

pemrik_core::Status replaced(const Drive& drive, const VPath& path) {
  auto index = load(drive);
  if (!index) return fail(index.error());
  if (index->evicted.erase(path) == 0) return {};
  return save(drive, *index);
}

pemrik_core::Status change(const Drive& drive, const VPath& from, const std::optional<VPath>& to, bool copy,
                           const std::function<pemrik_core::Status()>& operation) {
  auto before = load(drive);
  if (!before) return fail(before.error());
  auto after = load(drive);
  if (!after) return fail(after.error());
  auto below = [&](const VPath& path) { return vpath::starts_with(path, from); };
  if (!copy) {
    std::erase_if(after->evicted, [&](const auto& item) { return below(item.first); });
    std::erase_if(after->pins, below);
    std::erase_if(after->opened, [&](const auto& item) { return below(item.first); });
  }
  if (to) {
    for (const auto& [path, file] : before->evicted) {
      if (!below(path)) continue;
      auto still = record(drive, path);
      if (!still) return fail(still.error());
      if (!*still) continue;
      auto moved = rebased(path, from, *to);
      if (!moved) return fail(moved.error());
      cloud_store::SavedFile carried = file;
      carried.path = moved->str().substr(1);
      after->evicted.insert_or_assign(*moved, std::move(carried));
    }
    for (const auto& pin : before->pins) {
      if (!below(pin)) continue;
      auto moved = rebased(pin, from, *to);
      if (!moved) return fail(moved.error());
      after->pins.insert(*moved);
    }
    if (pinned(*before, from)) after->pins.insert(*to);
    for (const auto& [path, clock] : before->opened) {
      if (!below(path)) continue;
      auto moved = rebased(path, from, *to);
      if (!moved) return fail(moved.error());
      after->opened.insert_or_assign(*moved, clock);
    }
    // The destination's stand-ins are on record before any file is touched.
    auto now = load(drive);
    if (!now) return fail(now.error());
    for (const auto& [path, file] : after->evicted) now->evicted.insert_or_assign(path, file);
    if (auto ok = save(drive, *now); !ok) return ok;
  }
  auto done = operation();
  if (done) return save(drive, *after);
  if (copy && to && disk::Metadata::of(vpath::to_os(*to, drive.root()))) return done;
  if (auto ok = save(drive, *before); !ok) return ok;
  return done;
}

Result<bool> same_content(const Drive& drive, const VPath& path, std::uint64_t length, std::string_view bytes) {
  auto entry = stand_in_before_writing(drive, path);
  if (!entry) return fail(entry.error());
  if (!*entry || (*entry)->size != length) return false;
  return hash::sha256_hex(bytes) == (*entry)->hash;
}

Result<bool> same_content(const Drive& drive, const VPath& path, std::uint64_t length,
                          const std::filesystem::path& source) {
  auto entry = stand_in_before_writing(drive, path);
  if (!entry) return fail(entry.error());
  if (!*entry || (*entry)->size != length) return false;
  auto id = hash::file_sha256(source);
  if (!id) return fail(id.error());
  return *id == (*entry)->hash;
}

}  // namespace pemrik_core::standins
