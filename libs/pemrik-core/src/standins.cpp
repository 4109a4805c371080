/*
 * Keeps a JSON index of evicted files, together with settings, pins and a clock, and uses it to
 * tell which empty files on a drive stand in for evicted ones. load and save move the index
 * between disk and memory; record checks one entry against the file itself, and is_evicted, size
 * and status rest on its answer. save writes the whole index, so a change must hold the guard from
 * lock from before load until after save, as configure does. The readers here take no lock.
 */
#include "pemrik_core/standins.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/location/links.hpp"
#include "pemrik_core/tools/walk.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

namespace pemrik_core::standins {

namespace fs = std::filesystem;

namespace {

// Entries are lower case and without the dot, because eligible lowers the extension before it
// looks here. The count must follow the list: with too few entries the rest are empty views, and a
// name ending in a dot would match.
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
  for (const auto& [path, file] : index.evicted) out["evicted"][path.str()] = location::to_json(file);
  out["pins"] = pins_json(index.pins);
  out["opened"] = nlohmann::ordered_json::object();
  for (const auto& [path, clock] : index.opened) out["opened"][path.str()] = clock;
  out["clock"] = index.clock;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one malformed entry fails the whole text, so a caller never gets a partly filled
// index that it might save back. Unknown keys are ignored.
Result<Index> index_from_json(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return fail(unreadable());
  // operator[] on a const value needs the key to exist, so presence is checked before the lookups
  // below.
  for (const char* key : {"settings", "evicted", "pins", "opened", "clock"})
    if (!value.contains(key)) return fail(unreadable());
  const auto& settings = value["settings"];
  // The numbers must be non-negative integers: 5 passes, -1 and 1.5 are refused, so reading them
  // as uint64_t cannot wrap or round.
  if (!settings.is_object() || !settings.contains("optimize") || !settings.contains("limit_bytes") ||
      !settings["optimize"].is_boolean() || !settings["limit_bytes"].is_number_unsigned() ||
      !value["evicted"].is_object() || !value["pins"].is_array() || !value["opened"].is_object() ||
      !value["clock"].is_number_unsigned())
    return fail(unreadable());
  Index index;
  index.settings = Settings{settings["optimize"].get<bool>(), settings["limit_bytes"].get<std::uint64_t>()};
  for (const auto& [key, item] : value["evicted"].items()) {
    auto path = vpath::parse(key);
    auto file = location::saved_file_from_json(item);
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

Result<Index> load(const Drive& drive) {
  const auto file = index_file(drive);
  if (auto ok = location::no_links(drive.root(), file); !ok) return fail(ok.error());
  auto text = files::read_whole(file);
  if (!text) return fail(text.error());
  if (!*text) return Index{};
  return index_from_json(**text);
}

pemrik_core::Status save(const Drive& drive, const Index& index) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto file = index_file(drive);
  if (auto ok = location::no_links(drive.root(), file); !ok) return fail(ok.error());
  return files::write_atomic(file, to_json(index));
}

Guard::Guard(Guard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
Guard& Guard::operator=(Guard&& other) noexcept {
  // Without the self check, the close would hit the descriptor being kept, and the destructor
  // would later close the same number again.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
Guard::~Guard() {
  if (fd_ >= 0) ::close(fd_);
}

// Tries at least once, even with a wait of zero, then polls until the deadline. flock belongs to
// the open file and each call opens its own, so a second call in the same process waits like a
// stranger: code that holds a guard must not call configure.
Result<Guard> lock(const Drive& drive, std::chrono::milliseconds wait) {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto file = drive.program_folder() / "originals.lock";
  if (auto ok = location::no_links(drive.root(), file); !ok) return fail(ok.error());
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  Guard guard(fd);
  // A bounded wait: an AI app's tool call gets a sentence instead of hanging behind a long
  // download or eviction of another process.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return guard;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(Error::from_errno(errno));
    if (std::chrono::steady_clock::now() >= deadline) return fail(error::Import{std::string(kBusy)});
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, so a short hold is noticed quickly and a long
    // one costs few wake-ups.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

Result<std::optional<location::SavedFile>> record(const Drive& drive, const VPath& path) {
  const auto real = vpath::to_os(path, drive.root());
  if (auto ok = location::no_links(drive.root(), real); !ok) return fail(ok.error());
  struct stat info {};
  if (::lstat(real.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<location::SavedFile>{};
    return fail(Error::from_errno(errno));
  }
  if (!S_ISREG(info.st_mode) || info.st_size != 0) return std::optional<location::SavedFile>{};
  auto index = load(drive);
  if (!index) return fail(index.error());
  const auto entry = index->evicted.find(path);
  // Whole seconds are compared. With 1700000000 recorded, an empty file stamped 1700000005 counts
  // as an ordinary empty file, though its path is in the index.
  if (entry == index->evicted.end() || entry->second.modified != info.st_mtim.tv_sec)
    return std::optional<location::SavedFile>{};
  return std::optional<location::SavedFile>(entry->second);
}

bool is_evicted(const Drive& drive, const VPath& path) {
  auto entry = record(drive, path);
  return entry && *entry;
}

// A length other than 0 is returned without touching the disk. For 0, an evicted file gives its
// recorded size; an ordinary empty file and a failed lookup both give 0.
std::uint64_t size(const Drive& drive, const VPath& path, std::uint64_t length) {
  if (length != 0) return length;
  auto entry = record(drive, path);
  return entry && *entry ? (*entry)->size : 0;
}

bool eligible(const VPath& path) {
  if (path.is_root()) return false;
  const std::string_view name = path.name();
  const auto dot = name.rfind('.');
  // Only the last dot counts: Photo.JPG gives jpg and matches, a.pdf.zip gives zip and does not.
  std::string extension(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kEligible.begin(), kEligible.end(), extension) != kEligible.end();
}

pemrik_core::Status configure(const Drive& drive, std::uint64_t limit_bytes, bool optimize) {
  // The guard lives until the return, so no other holder of this lock can change the index between
  // load and save.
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
    if (!tools::resolve(drive, path)) return fail(error::Import{std::string(kMovedOutside)});
  return {};
}

Result<Status> status(const Drive& drive) {
  auto index = load(drive);
  if (!index) return fail(index.error());
  Status out;
  out.settings = index->settings;
  out.pins = index->pins;
  std::uint64_t freeable = 0;
  for (const auto& item : tools::walk(drive, Access::owner(), VPath{})) {
    if (!item.metadata.is_file() || !eligible(item.path)) continue;
    auto entry = record(drive, item.path);
    if (!entry) return fail(entry.error());
    if (*entry) {
      out.evicted_bytes += (*entry)->size;
      continue;
    }
    out.local_bytes += item.metadata.size;
    // Pinned files are already in local_bytes, so they can push the total over the limit without
    // being freeable.
    const bool pinned = std::any_of(out.pins.begin(), out.pins.end(),
                                    [&](const VPath& pin) { return vpath::starts_with(item.path, pin); });
    if (pinned) continue;
    auto saved = location::saved_file(drive, item.path);
    if (!saved) return fail(saved.error());
    if (*saved) freeable += item.metadata.size;
  }
  // Only the excess over the limit counts. With 120 bytes local, a limit of 100 and 50 freeable,
  // the result is 20; with 80 local it is 0, where a bare unsigned subtraction would wrap.
  const std::uint64_t over =
      out.local_bytes > out.settings.limit_bytes ? out.local_bytes - out.settings.limit_bytes : 0;
  out.freeable_bytes = std::min(freeable, over);
  return out;
}

}  // namespace pemrik_core::standins
