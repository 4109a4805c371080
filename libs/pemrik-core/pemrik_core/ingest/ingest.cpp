#include "pemrik_core/ingest/ingest.hpp"

#include "pemrik_apple/recognition.hpp"
#include "pemrik_core/computer/text.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/location/links.hpp"
#include "pemrik_core/ingest/doc.hpp"
#include "pemrik_core/ingest/steps.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/photos/indexing.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pemrik_core::ingest {
namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kTextReadLimit = 64 * kMiB;
constexpr std::uint64_t kTextHead = 64 * 1024;
constexpr std::uint64_t kRecordingLimit = 2048 * kMiB;

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// Refuses a drive path that leads outside the drive or through a symbolic link, so a
// write never lands outside the drive.
Status no_links(const Drive& drive, const VPath& path) {
  return location::no_links(drive.root(), vpath::to_os(path, drive.root()));
}

// The whole file, read from the drive's root without following links; absent only when it
// does not exist. Any other failure, a link on the way among them, is an error.
Result<std::optional<std::string>> existing(const Drive& drive, const fs::path& file) {
  auto opened = files::open_beneath(drive.root(), file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) {
    const auto* io = opened.error().get_if<error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
    return fail(location::beneath_failure(opened.error()));
  }
  auto bytes = files::read_up_to(opened->get(), UINT64_MAX);
  if (!bytes) return fail(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

// Every write into the drive holds the stand-in index's lock, shared across processes.
Result<standins::Guard> originals_lock(const Drive& drive) { return standins::lock(drive); }

fs::path text_version_file(const Drive& drive) { return drive.state_dir() / "text-version"; }

// The start of every write into the drive: the drive is open and its lock held, and the path
// was neither removed by the user nor already holds exactly these bytes. Either of those counts
// as unchanged and leaves nothing to write: no guard then. With `refuse_links` a path that
// leads through a symbolic link is refused.
Result<std::optional<standins::Guard>> start_write(const Drive& drive, const VPath& path,
                                                   std::string_view bytes, bool refuse_links,
                                                   Report& report) {
  if (!drive.is_open()) return fail(error::Closed{});
  drive.clear_leftovers();
  auto lock = originals_lock(drive);
  if (!lock) return fail(lock.error());
  if (removed::is_removed(drive, path)) {
    ++report.unchanged;
    return std::nullopt;
  }
  if (refuse_links) {
    if (auto safe = no_links(drive, path); !safe) return fail(safe.error());
  }
  auto same = standins::same_content(drive, path, bytes.size(), bytes);
  if (!same) return fail(same.error());
  if (*same) {
    ++report.unchanged;
    return std::nullopt;
  }
  return std::optional<standins::Guard>(std::move(*lock));
}

// Writes the bytes over the drive file through its folder's descriptor, so a folder swapped
// for a link meanwhile fails the write rather than leading it out of the drive, and notes it:
// its evicted-original record goes, its modification time is set and the bytes count. A copy
// of a file from outside is marked as downloaded.
Status write_content(const Drive& drive, const VPath& path, const fs::path& real, std::string_view bytes,
                     Mtime mtime, bool downloaded, Report& report) {
  // Made again from the import's own state if a crash loses it, so its flush may wait for
  // the end of the import.
  files::Placing placing{.flush = files::Flush::Batched};
  if (mtime) placing.modified = timespec{static_cast<time_t>(*mtime), 0};
  if (downloaded) placing.mark = [](int fd) { (void)quarantine(fd); };
  if (auto written = files::write_beneath(drive.root(), real, bytes, placing); !written)
    return fail(location::beneath_failure(written.error()));
  if (auto noted = standins::replaced(drive, path); !noted) return noted;
  report.bytes_written += bytes.size();
  return {};
}

}  // namespace

std::string account(const Target& target, std::optional<std::string_view> fallback) {
  if (target.account) {
    if (auto given = trim(*target.account); !given.empty()) return std::string(given);
  }
  if (fallback) {
    if (auto other = trim(*fallback); !other.empty()) return std::string(other);
  }
  return "me";
}

std::string Report::summary(std::string_view one, std::string_view many) const {
  std::string out = fmt::format("{} {} added, {} updated, {} already up to date.", added,
                                added == 1 ? one : many, updated, unchanged);
  for (const auto& line : info) out += "\n" + line;
  if (texts_extracted != 0)
    out += fmt::format(" Made {} document{} searchable (PDF, Word\u2026).", texts_extracted,
                       plural(texts_extracted));
  if (photos_indexed != 0)
    out += fmt::format(" Indexed {} photo{} for photo search.", photos_indexed, plural(photos_indexed));
  if (!warnings.empty()) {
    out += fmt::format("\n{} warning(s):", warnings.size());
    for (std::size_t i = 0; i < warnings.size() && i < 20; ++i) out += "\n  - " + warnings[i];
    if (warnings.size() > 20) out += fmt::format("\n  \u2026 and {} more", warnings.size() - 20);
  }
  return out;
}

std::string Report::json() const {
  nlohmann::ordered_json out;
  out["added"] = added;
  out["updated"] = updated;
  out["unchanged"] = unchanged;
  out["texts_extracted"] = texts_extracted;
  out["photos_indexed"] = photos_indexed;
  out["bytes_written"] = bytes_written;
  out["info"] = info;
  out["warnings"] = warnings;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<VPath> source_folder(const Drive& drive, std::string_view vault, std::string_view service,
                            std::string_view account) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  bool known = false;
  for (const auto& def : settings->vault) known = known || def.id == vault;
  if (!known) return fail(error::UnknownVault{std::string(vault)});
  auto folder = vpath::join(VPath(), vault);
  if (!folder) return folder;
  folder = vpath::join(*folder, service);
  if (!folder) return folder;
  return vpath::join(*folder, naming::sanitize(account, 120));
}

Result<VPath> unique_child(const Drive& drive, const VPath& folder, std::string_view wanted,
                           const state::SourceState* kept) {
  const auto name = naming::sanitize(wanted, 150);
  const auto real = vpath::to_os(folder, drive.root());
  const std::string shown = folder.str() == "/" ? std::string() : folder.str();
  const auto taken = [&](std::string_view candidate) {
    struct stat info {};
    if (::lstat((real / std::string(candidate)).c_str(), &info) == 0) return true;
    if (!kept) return false;
    const std::string path = shown + "/" + std::string(candidate);
    return std::any_of(kept->items.begin(), kept->items.end(), [&](const auto& item) { return item.second.path == path; });
  };
  auto free = naming::free_name(name, taken);
  if (!free)
    return fail(Error::io(fmt::format("no free name for {} in {} after {} tries", error::quote(name),
                                      unicode::valid_utf8(real.native()), naming::kMaxTries)));
  const auto& last = *free;
  if (last.empty() || last == "." || last == ".." || last != unicode::valid_utf8(last))
    return fail(error::Import{"bad file name"});
  return vpath::join(folder, last);
}

Result<VPath> md_path(const VPath& folder, std::string_view stem) {
  return vpath::join(folder, naming::sanitize(stem, 120) + ".md");
}

std::array<std::string, 3> date_parts(std::chrono::year_month_day date) {
  return {fmt::format("{:04}", static_cast<int>(date.year())),
          fmt::format("{:02}", static_cast<unsigned>(date.month())),
          fmt::format("{:02}", static_cast<unsigned>(date.day()))};
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t from) {
  std::uint64_t hash = from;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string fnv1a_hex(std::string_view bytes) { return fmt::format("{:016x}", fnv1a(bytes)); }

std::string quarantine_value(std::int64_t now_seconds) {
  return fmt::format("0081;{:x};Pemrik;", now_seconds < 0 ? 0 : now_seconds);
}

namespace {

std::string quarantine_now() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return quarantine_value(now);
}

// File systems without user attributes (and links, which cannot carry them) are skipped.
Status quarantine_outcome(int result) {
  if (result == 0 || errno == ENOTSUP || errno == EPERM) return {};
  return fail(Error::from_errno(errno));
}

}  // namespace

Status quarantine(const fs::path& file) {
  const auto value = quarantine_now();
  return quarantine_outcome(::lsetxattr(file.c_str(), kQuarantineAttribute, value.data(), value.size(), 0));
}

Status quarantine(int fd) {
  const auto value = quarantine_now();
  return quarantine_outcome(::fsetxattr(fd, kQuarantineAttribute, value.data(), value.size(), 0));
}

Status write_file(const Drive& drive, const fs::path& file, std::string_view bytes,
                  std::optional<struct timespec> modified) {
  files::Placing placing{.flush = files::Flush::Never, .modified = modified};
  if (auto written = files::write_beneath(drive.root(), file, bytes, placing); !written)
    return fail(location::beneath_failure(written.error()));
  return {};
}

Status remove_if_exists(const Drive& drive, const fs::path& file) {
  if (auto gone = files::remove_beneath(drive.root(), file); !gone) return fail(location::beneath_failure(gone.error()));
  return {};
}

namespace {

// Writes a file's kept text stamped with the file's modification time as it was before the
// file was read: the readers take a kept text older than its file for the text of an earlier
// version, so a change made while extracting, or by hand later, is never answered from here.
// Where the time cannot be set the kept text keeps the time of writing, later than the file's.
Status write_kept_text(const Drive& drive, const fs::path& cache, std::string_view text,
                       const struct timespec& file_modified) {
  return write_file(drive, cache, text, file_modified);
}

}  // namespace

Result<bool> index_text(const Drive& drive, const VPath& path, Report& report) {
  using extract::FileKind;
  auto stand_in = standins::record(drive, path);
  if (!stand_in) return fail(stand_in.error());
  if (*stand_in) return false;
  // Its photo-index row; a failure never stops a write.
  if (auto indexed = photos::index_photo(drive, path); indexed && *indexed) ++report.photos_indexed;
  // Its faces, when face search is on; a failure never stops a write either.
  (void)faces::index(drive, path, false);
  const auto real = vpath::to_os(path, drive.root());
  const auto cache = drive.text_path(path);
  const auto kind = extract::classify(real);
  if (kind == FileKind::KnownBinary) return false;
  // The file is opened once from the drive's root without following links, and its
  // metadata and bytes come from that descriptor: a link swapped in is never read.
  auto opened = disk::open(drive.disk(), real, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return fail(opened.error());
  struct stat file {};
  if (::fstat(opened->get(), &file) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(file.st_mode)) return false;
  if (kind == FileKind::PlainText || kind == FileKind::Unknown) {
    // A binary file (a disk image, say) shows itself in its first bytes; the rest is read
    // only for text.
    auto bytes = files::read_up_to(opened->get(), kTextHead);
    if (!bytes) return fail(bytes.error());
    if (!extract::is_binary(*bytes) && bytes->size() == kTextHead) {
      auto rest = files::read_up_to(opened->get(), kTextReadLimit - kTextHead);
      if (!rest) return fail(rest.error());
      *bytes += *rest;
    }
    if (extract::is_binary(*bytes) || !extract::needs_decoding(*bytes)) {
      if (auto gone = remove_if_exists(drive, cache); !gone) return fail(gone.error());
      return false;
    }
    if (auto written = write_kept_text(drive, cache, extract::decode_text(*bytes), file.st_mtim); !written)
      return fail(written.error());
    return true;
  }
  const auto size = static_cast<std::uint64_t>(file.st_size);
  const bool picture = kind == FileKind::Picture;
  const bool recording = kind == FileKind::Recording;
  if (size > (recording ? kRecordingLimit : kTextReadLimit)) {
    report.warnings.push_back(fmt::format("{}: too large to extract text ({})", path.str(), format::bytes(size)));
    return false;
  }
  extract::Text text;
  if (recording) {
    text = extract::extract_file(real, kind);  // the transcriber reads the recording itself
  } else {
    auto bytes = files::read_up_to(opened->get(), kTextReadLimit);
    if (!bytes) return fail(bytes.error());
    text = extract::extract(*bytes, kind);
  }
  if (!text || text->empty()) {
    if (auto gone = remove_if_exists(drive, cache); !gone) return fail(gone.error());
    if (!picture && !recording)
      report.warnings.push_back(text ? fmt::format("{}: no text found (scanned image?)", path.str())
                                     : fmt::format("{}: {}", path.str(), text.error().sentence));
    return false;
  }
  if (auto written = write_kept_text(drive, cache, *text, file.st_mtim); !written) return fail(written.error());
  ++report.texts_extracted;
  return true;
}

Status index_linked(const Drive& drive, const VPath& path, const fs::path& real) {
  using extract::FileKind;
  // Known binary kinds have no text: nothing is read or written for them.
  const auto kind = extract::classify(real);
  if (kind == FileKind::KnownBinary) return {};
  const fs::path cache = whole_mac::text_path(drive, path);
  if (auto inside = location::no_links(drive.root(), cache); !inside) return fail(inside.error());
  struct stat file {};
  if (::stat(real.c_str(), &file) != 0) return fail(Error::from_errno(errno));
  if (static_cast<std::uint64_t>(file.st_size) > whole_mac::kMaxExtracted) return {};
  if (kind == FileKind::PlainText || kind == FileKind::Unknown) {
    auto opened = files::open(real, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!opened) return fail(opened.error());
    auto bytes = files::read_up_to(opened->get(), whole_mac::kMaxExtracted);
    if (!bytes) return fail(bytes.error());
    if (extract::is_binary(*bytes)) return {};
    std::string text = extract::needs_decoding(*bytes) ? extract::decode_text(*bytes) : std::move(*bytes);
    if (text.empty()) return {};
    return write_file(drive, cache, text);
  }
  auto text = whole_mac::full_extract(real, kind);
  if (!text) return fail(error::Import{text.error().sentence});
  if (text->empty()) return {};
  return write_file(drive, cache, *text);
}

std::string current_text_version() { return pemrik_apple::speech_allowed() ? "3+speech" : "3"; }

namespace {

// The drive file a kept text belongs to, looked at from the drive's root without following
// links: its metadata, absent when it is gone, or an error when that can't be told (a link in
// the way among them, which says nothing of the file).
Result<std::optional<struct stat>> kept_text_owner(const Drive& drive, const VPath& path) {
  const fs::path real = drive.os_path(path);
  auto folder = files::open_beneath(drive.root(), real.parent_path(), O_PATH | O_DIRECTORY);
  if (!folder) {
    const auto* io = folder.error().get_if<error::Io>();
    if (io && (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::not_a_directory))
      return std::optional<struct stat>{};
    return fail(folder.error());
  }
  struct stat file {};
  if (::fstatat(folder->get(), real.filename().c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0) return std::optional(file);
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct stat>{};
  return fail(Error::from_errno(errno));
}

// Goes over the kept texts: a file changed since its text was made is read again, and the
// text of a file no longer in the drive is removed. Gives how many files got a new text. The
// texts are listed, and removed, from the descriptors of their folders.
std::uint64_t refresh_kept_texts(const Drive& drive) {
  std::uint64_t count = 0;
  const disk::Root texts(drive.program_folder() / "text");
  std::vector<fs::path> emptied;
  for (const auto& item : disk::Walk(texts, VPath())) {
    if (!item.metadata.is_file()) continue;
    const std::string_view name = item.path.name();
    if (!name.ends_with(".txt") || name.size() == 4) continue;
    const auto folder = vpath::parent(item.path);
    if (!folder) continue;
    auto path = vpath::join(*folder, name.substr(0, name.size() - 4));
    if (!path) continue;
    auto owner = kept_text_owner(drive, *path);
    if (!owner) continue;
    if (!*owner) {
      if (files::remove_beneath(texts.path(), item.real)) emptied.push_back(item.real.parent_path());
      continue;
    }
    const struct stat& file = **owner;
    if (!S_ISREG(file.st_mode)) continue;
    const auto& kept = item.metadata;
    const bool older = kept.modified_seconds < file.st_mtim.tv_sec ||
                       (kept.modified_seconds == file.st_mtim.tv_sec && kept.modified_nanos < file.st_mtim.tv_nsec);
    if (!older) continue;
    Report scratch;
    if (auto done = index_text(drive, *path, scratch); done && *done) ++count;
  }
  // The folders left empty go too, the deepest first (a folder still holding texts stays).
  std::sort(emptied.begin(), emptied.end());
  emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
  for (auto folder = emptied.rbegin(); folder != emptied.rend(); ++folder)
    for (fs::path at = *folder; at != texts.path() && files::remove_beneath(texts.path(), at, true);) at = at.parent_path();
  return count;
}

}  // namespace

Result<bool> reread_texts(const Drive& drive, Report& report) {
  const auto current = current_text_version();
  std::string stored;
  if (auto text = files::read_whole(text_version_file(drive)); text && *text) stored = std::string(trim(**text));
  const bool rules_changed = stored != current;
  if (!drive.is_open()) return rules_changed ? fail(error::Closed{}) : Result<bool>(false);
  std::uint64_t count = 0;
  if (rules_changed) {
    const bool only_speech = stored == "3";
    walk::Walk walk(drive, Access::owner(), VPath());
    while (auto item = walk.next()) {
      if (!item->metadata.is_file()) continue;
      if (only_speech && extract::classify(item->real) != extract::FileKind::Recording) continue;
      Report scratch;
      if (auto done = index_text(drive, item->path, scratch); done && *done) ++count;
    }
  }
  const bool reread = count != 0;
  count += refresh_kept_texts(drive);
  if (count != 0)
    report.info.push_back(fmt::format("Read {} file{} already in your drive again, so more of {} can be searched.",
                                      count, plural(count), count == 1 ? "it" : "them"));
  if (!rules_changed) return false;
  // Texts made again under the new rules are stamped at once, so that work is never done
  // twice; without any, the stamp waits for the import's first file.
  if (!reread) return true;
  if (auto stamped = stamp_texts(drive); !stamped) return fail(stamped.error());
  return false;
}

Status stamp_texts(const Drive& drive) {
  const auto current = current_text_version();
  const auto file = text_version_file(drive);
  if (auto text = files::read_whole(file); text && *text && trim(**text) == current) return {};
  return files::write_beneath(drive.root(), file, current);
}

Status refresh_texts(const Drive& drive, Report& report) {
  auto due = reread_texts(drive, report);
  if (!due) return fail(due.error());
  return *due ? stamp_texts(drive) : Status{};
}

Status transcribe_waiting(const Drive& drive) {
  Report thrown_away;
  return refresh_texts(drive, thrown_away);
}

Status move_file(const Drive& drive, const VPath& from, const VPath& to) {
  const auto source = vpath::to_os(from, drive.root());
  const auto target = vpath::to_os(to, drive.root());
  if (auto moved = files::rename_beneath(drive.root(), source, target); !moved)
    return fail(location::beneath_failure(moved.error()));
  const auto old_text = drive.text_path(from);
  if (auto moved = files::rename_beneath(drive.root(), old_text, drive.text_path(to)); !moved) {
    const auto* io = moved.error().get_if<error::Io>();
    if (!io || io->code != std::errc::no_such_file_or_directory) return fail(location::beneath_failure(moved.error()));
  }
  return {};
}

Status store_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                  Report& report) {
  auto lock = start_write(drive, path, bytes, /*refuse_links=*/true, report);
  if (!lock) return fail(lock.error());
  if (!*lock) return {};
  const auto real = vpath::to_os(path, drive.root());
  const bool existed = disk::metadata(drive.disk(), real).has_value();
  if (auto written = write_content(drive, path, real, bytes, mtime, /*downloaded=*/true, report); !written)
    return written;
  ++(existed ? report.updated : report.added);
  if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  return {};
}

}  // namespace pemrik_core::ingest

namespace pemrik_core::ingest::doc {

Status put_text(const Drive& drive, const VPath& path, std::string_view text, Mtime mtime,
                Report& report) {
  steps::Watch::wrote(vpath::to_os(path, drive.root()));
  auto lock = start_write(drive, path, text, /*refuse_links=*/false, report);
  if (!lock) return fail(lock.error());
  if (!*lock) return {};
  const bool stand_in = standins::is_evicted(drive, path);
  const auto real = vpath::to_os(path, drive.root());
  auto before = existing(drive, real);
  if (!before) return fail(before.error());
  if (!*before) {
    ++report.added;
  } else if (!stand_in && **before == text) {
    ++report.unchanged;
    return {};
  } else {
    ++report.updated;
  }
  if (auto written = write_content(drive, path, real, text, mtime, /*downloaded=*/false, report); !written)
    return written;
  // A stand-in had no cached text of its own; the new content needs one.
  if (stand_in) {
    if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  }
  return {};
}

Status put_doc(const Drive& drive, const VPath& path, const Doc& document, Mtime mtime,
               Report& report) {
  return put_text(drive, path, document.render(), mtime, report);
}

Status put_file(const Drive& drive, const VPath& path, std::string_view bytes, Mtime mtime,
                Report& report) {
  steps::Watch::wrote(vpath::to_os(path, drive.root()));
  auto lock = start_write(drive, path, bytes, /*refuse_links=*/false, report);
  if (!lock) return fail(lock.error());
  if (!*lock) return {};
  const auto real = vpath::to_os(path, drive.root());
  // Looked at from the drive's root without following links, as the write then goes.
  const auto info = disk::metadata(drive.disk(), real);
  if (!info) {
    ++report.added;
  } else {
    bool same = false;
    if (!standins::is_evicted(drive, path) && info->is_file() && info->size == bytes.size()) {
      auto before = existing(drive, real);
      if (!before) return fail(before.error());
      same = *before && **before == bytes;
    }
    if (same) {
      ++report.unchanged;
      return {};
    }
    ++report.updated;
  }
  if (auto written = write_content(drive, path, real, bytes, mtime, /*downloaded=*/true, report); !written)
    return written;
  if (auto indexed = index_text(drive, path, report); !indexed) return fail(indexed.error());
  return {};
}

}  // namespace pemrik_core::ingest::doc

namespace pemrik_core::ingest {

namespace {

// Reads the time zone again only when TZ changed since the last reading on this thread:
// tzset looks at the zone file on every call, which in a loop over messages cost more than
// the conversion itself. Each reading gets a new number, so what was worked out from an
// earlier zone can tell it is stale.
thread_local std::uint64_t zone_reading = 0;
void refresh_zone() {
  thread_local bool had = false;
  thread_local std::string last;
  const char* now = std::getenv("TZ");
  if (zone_reading != 0 && had == (now != nullptr) && (!now || last == now)) return;
  ::tzset();
  ++zone_reading;
  had = now != nullptr;
  last = now ? now : "";
}

std::optional<LocalTime> libc_local_time(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return std::nullopt;
  LocalTime out;
  out.year = parts.tm_year + 1900;
  out.month = static_cast<unsigned>(parts.tm_mon + 1);
  out.day = static_cast<unsigned>(parts.tm_mday);
  out.hour = static_cast<unsigned>(parts.tm_hour);
  out.minute = static_cast<unsigned>(parts.tm_min);
  out.second = static_cast<unsigned>(parts.tm_sec);
  out.weekday = static_cast<unsigned>(parts.tm_wday);
  out.offset = parts.tm_gmtoff;
  return out;
}

// The local zone's offset through each UTC day seen on this thread, when it is the same at
// the day's first and last second (no zone changes twice within a day); absent for a day
// with a change, which libc then converts second by second. Imports convert a local time
// for every entry, and localtime_r takes a lock and walks the zone's rules each time.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kCachedFrom = -62135596800;  // 0001-01-01
constexpr std::int64_t kCachedTo = 253402214400;    // 9999-12-31
std::optional<std::int64_t> day_offset(std::int64_t day) {
  thread_local std::unordered_map<std::int64_t, std::optional<std::int64_t>> offsets;
  thread_local std::uint64_t reading = 0;
  refresh_zone();
  if (reading != zone_reading) {
    offsets.clear();
    reading = zone_reading;
  }
  if (const auto known = offsets.find(day); known != offsets.end()) return known->second;
  if (offsets.size() > 100'000) offsets.clear();
  const auto first = libc_local_time(day * kDay), last = libc_local_time(day * kDay + kDay - 1);
  std::optional<std::int64_t> same;
  if (first && last && first->offset == last->offset) same = first->offset;
  offsets.emplace(day, same);
  return same;
}

}  // namespace

std::optional<LocalTime> local_time(std::int64_t seconds) {
  refresh_zone();
  if (seconds < kCachedFrom || seconds >= kCachedTo) return libc_local_time(seconds);
  const auto day = seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
  const auto offset = day_offset(day);
  if (!offset) return libc_local_time(seconds);
  using namespace std::chrono;
  const sys_seconds wall{std::chrono::seconds{seconds + *offset}};
  const auto date_days = floor<days>(wall);
  const year_month_day date{date_days};
  const hh_mm_ss clock{wall - date_days};
  LocalTime out;
  out.year = static_cast<int>(date.year());
  out.month = static_cast<unsigned>(date.month());
  out.day = static_cast<unsigned>(date.day());
  out.hour = static_cast<unsigned>(clock.hours().count());
  out.minute = static_cast<unsigned>(clock.minutes().count());
  out.second = static_cast<unsigned>(clock.seconds().count());
  out.weekday = weekday{date_days}.c_encoding();
  out.offset = *offset;
  return out;
}

std::optional<std::int64_t> from_local(std::chrono::year_month_day date, unsigned hour,
                                       unsigned minute, unsigned second) {
  if (!date.ok()) return std::nullopt;
  refresh_zone();
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  // The wall-clock time read as UTC; the answer lies within a day of it. Each offset in force
  // from a day before to a day after is tried, and a reading that shows the same wall-clock
  // time again is kept, the earliest of them; none when the clock skips that time.
  const std::int64_t wall = std::chrono::sys_days{date}.time_since_epoch().count() * kDay +
                            std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  std::optional<std::int64_t> best;
  for (const std::int64_t probe : {wall - kDay, wall, wall + kDay}) {
    const auto around = local_time(probe);
    if (!around) continue;
    const std::int64_t t = wall - around->offset;
    if (best && t >= *best) continue;
    const auto back = local_time(t);
    if (!back || back->year != year || back->month != month || back->day != day || back->hour != hour ||
        back->minute != minute || back->second != second)
      continue;
    best = t;
  }
  return best;
}

std::string_view weekday_name(unsigned weekday) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  return kNames[weekday % 7];
}

std::string_view month_name(unsigned month) {
  static constexpr std::string_view kNames[] = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};
  return (month >= 1 && month <= 12) ? kNames[month - 1] : std::string_view{};
}

std::string rfc3339_local(std::int64_t seconds) {
  refresh_zone();
  return walk::local_time_text(seconds).value_or(std::string());
}

}  // namespace pemrik_core::ingest

namespace pemrik_core::ingest {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

Error damaged_state(const fs::path& file, std::string_view why) {
  return error::Import{fmt::format(
      "the saved import state {} can't be read ({}), so nothing was written over it; move that file "
      "out of the state folder to start that list afresh",
      error::quote(file.filename().string()), why)};
}

Result<std::optional<std::string>> read_state(const fs::path& file) { return files::read_whole(file); }

std::expected<nlohmann::json, std::string> parse_state_object(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected<std::string>("not JSON");
  if (!parsed.is_object()) return std::unexpected<std::string>("not a JSON object");
  return parsed;
}

std::string state_text(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_unix_seconds(const nlohmann::json& value) {
  if (!value.is_number_integer()) return false;
  return !value.is_number_unsigned() || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace pemrik_core::ingest
