#include "pemrik_core/ingest/mbox.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/calendar.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/extract/email.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/email_view.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/frontmatter.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::mbox {
namespace {

using extract::Address;
using nlohmann::json;

constexpr std::string_view kNotAMailbox =
    "this doesn't look like a mailbox file: pick the .mbox file from the Mail folder of your Google Takeout";
constexpr std::size_t kReadChunk = 8192;
// While a message too large to hold is skipped, only this much of each line is kept: enough
// to tell a separator.
constexpr std::size_t kSkippedLineKeep = 65'536;

bool is_mbox_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool all_space(std::string_view text) { return std::all_of(text.begin(), text.end(), is_mbox_space); }

using unicode::ascii_iequal;

// The extension an unnamed attachment's default name gets.
std::string extension_of(const extract::Attachment& attachment) {
  if (attachment.message) return "eml";
  std::string out;
  if (!attachment.has_type) return out;
  for (char c : attachment.subtype) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-';
    if (fits) out += c;
    if (out.size() == 16) break;
  }
  return out;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// How a new file of a message's folder is finished before it is closed.
struct NewFile {
  bool flush = false;
  bool downloaded = false;
  std::optional<std::int64_t> mtime;
};

// Creates the file `name`, which must not exist yet, in the open folder (never through a
// link) and writes the bytes. With `flush` the data reaches the disk before this returns;
// the folder entry is left to the next file-system flush.
Status write_new(int folder, const std::string& name, std::string_view bytes, const NewFile& how) {
  files::Descriptor fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return fail(Error::from_errno(errno));
  auto written = write_all(fd.get(), bytes);
  if (written && how.downloaded) (void)files::quarantine(fd.get());
  if (written && how.mtime) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*how.mtime), 0}};
    (void)::futimens(fd.get(), times);
  }
  if (written && how.flush && ::fdatasync(fd.get()) != 0) written = fail(Error::from_errno(errno));
  if (!fd.close() && written) written = fail(Error::from_errno(errno));
  if (!written) ::unlinkat(folder, name.c_str(), 0);
  return written;
}

// The version of a message's record while its folder is filled; the record without it says
// the folder is complete.
constexpr std::string_view kFiling = "filing";
// Where message.md's text is written before it is renamed over the empty message.md.
constexpr const char* kSibling = ".message.md.writing";

// A folder another run left behind midway: an empty message.md older than ten minutes.
bool abandoned(const fs::path& folder) {
  struct stat info {};
  if (::lstat((folder / "message.md").c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_size != 0) return false;
  return info.st_mtime < now_seconds() - kAbandonedAfterSeconds;
}

// The drive path of a folder on disk that lies directly in the parent.
std::optional<VPath> folder_in(const Drive& drive, const VPath& parent, const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (!unicode::is_valid_utf8(name)) return std::nullopt;
  auto path = vpath::join(parent, name);
  if (!path || drive.os_path(*path) != folder) return std::nullopt;
  return *path;
}

// Writes the message's attachments and message.md into its new folder, open as `at`, and
// records it. In a group the text is left in its sibling, unflushed, and its size given in
// `waiting`: the group's end names and records it.
Status file_message(EmailImporter& filer, const VPath& folder, int at, const Prepared& message, filing::Report& report,
                    std::optional<std::size_t>& waiting) {
  const bool flush = !filer.grouped;
  const Drive& drive = *filer.drive;
  const auto& place = message.place;
  const auto& key = message.key;
  // The message's moment, which its files are dated with.
  const bool dated = place.date && place.day;
  const std::optional<std::int64_t> instant =
      dated ? std::optional<std::int64_t>(place.date->unix_seconds()) : std::nullopt;
  if (auto empty = write_new(at, "message.md", {}, {}); !empty) return empty;

  std::vector<std::string> names;
  for (const auto& part : message.parts) {
    const std::string& name = part.name;
    if (part.too_large) {
      report.warnings.push_back(fmt::format("{} is over 100 MB, so it was left out", naming::sanitize(name, 150)));
      continue;
    }
    const std::string& content = part.content;
    auto path = filing::unique_child(drive, folder, name);
    if (!path) return fail(path.error());
    if (auto written = write_new(at, std::string(path->name()), content, {.flush = flush, .downloaded = true, .mtime = instant});
        !written)
      return written;
    filing::tally(drive, report, {.bytes_written = content.size()});
    if (auto indexed = filing::index_text(drive, *path, report); !indexed) return fail(indexed.error());
    names.emplace_back(path->name());
  }

  const std::string text = message.document ? message.document->text(names) : message.text;
  // The whole text goes to a sibling first and is renamed over the empty file, so message.md
  // is either empty (an abandoned folder) or complete.
  if (auto written = write_new(at, kSibling, text, {.flush = flush, .mtime = instant}); !written) return written;
  if (!flush) {
    waiting = text.size();
    return {};
  }
  if (::renameat(at, kSibling, at, "message.md") != 0) {
    const int failure = errno;
    ::unlinkat(at, kSibling, 0);
    return fail(Error::from_errno(failure));
  }
  // The message counts once it is recorded; its bytes are written either way.
  if (auto recorded = filer.state.record(drive, filer.source, key, state::ItemState{folder.str(), std::nullopt});
      !recorded) {
    filing::tally(drive, report, {.bytes_written = text.size()});
    return recorded;
  }
  filing::tally(drive, report, {.added = 1, .bytes_written = text.size()});
  return {};
}

// A file read through the same reader shape as an archive entry.
class FileReader final : public filing::archive::Reader {
public:
  explicit FileReader(int fd) : fd_(fd) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  Result<std::size_t> read(char* into, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), into, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return fail(Error::from_errno(errno));
    }
  }

private:
  files::Descriptor fd_;
};

}  // namespace

// --- the filer ---------------------------------------------------------------------------

Result<EmailImporter> EmailImporter::open_for(const Drive& drive, std::string_view service, std::string_view vault,
                                              std::string_view account) {
  auto folder = filing::source_folder(drive, vault, service, account);
  if (!folder) return fail(folder.error());
  EmailImporter filer;
  filer.folder = std::move(*folder);
  filer.source = fmt::format("{} {} {}", service, vault, account);
  filer.drive = &drive;
  auto loaded = state::SourceState::load(drive, filer.source);
  if (!loaded) return fail(loaded.error());
  filer.state = std::move(*loaded);
  return filer;
}

const std::unordered_set<std::string>& EmailImporter::taken() {
  if (!taken_) {
    taken_.emplace();
    taken_->reserve(state.items.size());
    for (const auto& [key, item] : state.items) taken_->insert(vpath::fold(item.path));
  }
  return *taken_;
}

void EmailImporter::note_recorded(const std::string& path) {
  recorded_ = true;
  if (taken_) taken_->insert(vpath::fold(path));
}

Status EmailImporter::save() {
  std::error_code ec;
  const bool journal = fs::exists(state::journal_file(drive->root(), source), ec);
  if (!recorded_ && !journal) return {};
  if (!drive->is_open()) return fail(error::Closed{});
  // The journal's folders reach the disk before the state that names them.
  (void)files::flush_file_system(drive->root());
  return state.save(*drive, source);
}

void EmailImporter::release_group() {
  state.release_journal();
  months_.clear();
  originals_.reset();
}

namespace {

// One flush of each file system the group's folders lie on brings every file of the group
// to stable storage.
Status flush_folders(const std::vector<int>& folders) {
  std::vector<dev_t> flushed;
  for (const int folder : folders) {
    struct stat info {};
    if (::fstat(folder, &info) != 0 || std::ranges::find(flushed, info.st_dev) != flushed.end()) continue;
    flushed.push_back(info.st_dev);
    if (::syncfs(folder) != 0) return fail(Error::from_errno(errno));
  }
  return {};
}

}  // namespace

// A group handed over: its messages, their keys, and its flush running meanwhile (declared
// last, so that it is waited for before the folders close).
struct EmailImporter::Flushing {
  std::vector<Waiting> group;
  std::unordered_set<std::string> keys;
  std::future<Status> flushed;
};

// Releases what a group holds when a group ends, however it ends.
struct EmailImporter::GroupScope {
  EmailImporter& filer;
  ~GroupScope() { filer.release_group(); }
};

std::size_t EmailImporter::flushing() const { return flushing_ ? flushing_->group.size() : 0; }

std::vector<std::pair<std::size_t, Error>> EmailImporter::hand_over_group(filing::Report& report) {
  const GroupScope scope{*this};
  std::vector<std::pair<std::size_t, Error>> failed;
  if (auto earlier = std::exchange(flushing_, nullptr))
    failed = complete(std::move(earlier->group), earlier->flushed.get(), report);
  if (!waiting_.empty()) {
    auto next = std::make_shared<Flushing>();
    next->group = std::exchange(waiting_, {});
    next->keys = std::exchange(waiting_keys_, {});
    std::vector<int> folders;
    for (const auto& item : next->group) folders.push_back(item.at->get());
    try {
      next->flushed = std::async(std::launch::async, [folders] { return flush_folders(folders); });
    } catch (const std::system_error&) {
      // No thread to spare: the flush runs here.
      std::promise<Status> now;
      now.set_value(flush_folders(folders));
      next->flushed = now.get_future();
    }
    flushing_ = std::move(next);
  }
  return failed;
}

std::vector<std::pair<std::size_t, Error>> EmailImporter::finish_group(filing::Report& report) {
  const GroupScope scope{*this};
  std::vector<std::pair<std::size_t, Error>> failed;
  std::size_t before = 0;
  if (auto earlier = std::exchange(flushing_, nullptr)) {
    before = earlier->group.size();
    failed = complete(std::move(earlier->group), earlier->flushed.get(), report);
  }
  auto group = std::exchange(waiting_, {});
  waiting_keys_.clear();
  if (group.empty()) return failed;
  std::vector<int> folders;
  for (const auto& item : group) folders.push_back(item.at->get());
  Status ready = drive->is_open() ? flush_folders(folders) : fail(error::Closed{});
  for (auto& [i, error] : complete(std::move(group), std::move(ready), report)) failed.emplace_back(before + i, std::move(error));
  return failed;
}

std::vector<std::pair<std::size_t, Error>> EmailImporter::complete(std::vector<Waiting> group, Status ready,
                                                                   filing::Report& report) {
  std::vector<std::pair<std::size_t, Error>> failed;
  if (group.empty()) return failed;
  const auto undo = [&](std::size_t i, Error error) {
    remove_email(*drive, group[i].folder);
    state.items.erase(group[i].key);
    failed.emplace_back(i, std::move(error));
  };
  std::optional<standins::Guard> guard;
  if (ready && !drive->is_open()) ready = fail(error::Closed{});
  if (ready && !originals_) {
    auto held = standins::lock(*drive);
    if (held) guard.emplace(std::move(*held));
    else ready = fail(held.error());
  }
  // Every file of the group is on stable storage before any message.md takes its name.
  std::vector<std::size_t> named;
  std::uint64_t renamed_bytes = 0;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const auto& item = group[i];
    if (!ready) {
      undo(i, ready.error());
      continue;
    }
    const int at = item.at->get();
    if (::renameat(at, kSibling, at, "message.md") != 0) {
      const int failure = errno;
      ::unlinkat(at, kSibling, 0);
      undo(i, Error::from_errno(failure));
      continue;
    }
    renamed_bytes += item.text_size;
    named.push_back(i);
  }
  // The complete messages are recorded together, in the order they were filed.
  std::vector<std::pair<std::string, state::ItemState>> records;
  for (const auto i : named) records.emplace_back(group[i].key, state::ItemState{group[i].folder.str(), std::nullopt});
  if (auto recorded = state.record_all(*drive, source, std::move(records)); !recorded) {
    filing::tally(*drive, report, {.bytes_written = renamed_bytes});
    for (const auto i : named) undo(i, recorded.error());
    std::ranges::sort(failed, {}, &std::pair<std::size_t, Error>::first);
    return failed;
  }
  filing::tally(*drive, report, {.added = named.size(), .bytes_written = renamed_bytes});
  return failed;
}

Prepared prepare(std::string raw, bool lay_out_too) {
  Prepared out;
  out.raw = std::make_unique<std::string>(std::move(raw));
  out.parsed = std::make_shared<filing::email::Parsed>(*out.raw);
  if (!out.parsed->get()) {
    out.parsed.reset();
    return out;
  }
  out.readable = true;
  out.key = filing::email::message_key(out.parsed->get(), *out.raw);
  if (lay_out_too) lay_out(out);
  return out;
}

void lay_out(Prepared& out) {
  if (out.laid_out || !out.readable) return;
  GMimeMessage* message = out.parsed->get();
  const std::string_view raw = *out.raw;
  out.place = filing::email::place_of(message);
  const auto parts = extract::attachments(message);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    const std::string extension = extension_of(part);
    Prepared::Part made;
    made.name = part.name;
    if (made.name.empty()) made.name = fmt::format("attachment-{}{}{}", i + 1, extension.empty() ? "" : ".", extension);
    if (ascii_iequal(naming::sanitize(made.name, 150), "message.md")) made.name = "attachment " + made.name;
    made.content = extract::attachment_content(part, raw);
    if (made.content.size() > kMaxCopiedFile) {
      std::string().swap(made.content);
      made.too_large = true;
    }
    out.parts.push_back(std::move(made));
  }
  out.document.emplace(message, raw, out.place);
  // Without attachments message.md is known whole already.
  if (out.parts.empty()) {
    out.text = out.document->text({});
    out.document.reset();
  }
  out.laid_out = true;
  // What the filer needs is taken out: the parse and the bytes go.
  out.parsed.reset();
  out.raw.reset();
}

Result<std::string> import_message(EmailImporter& filer, std::string_view raw, filing::Report& report) {
  auto prepared = prepare(std::string(raw), false);
  return file_prepared(filer, prepared, report);
}

Result<std::string> file_prepared(EmailImporter& filer, Prepared& prepared, filing::Report& report) {
  const Drive& drive = *filer.drive;
  if (!prepared.readable) return fail(error::Import{std::string(filing::email::kUnreadable)});
  const std::string key = prepared.key;
  if (filer.waiting_keys_.contains(key)) {
    // Filed earlier in this group: as a message already recorded.
    ++report.unchanged;
    const auto same = std::ranges::find(filer.waiting_, key, &EmailImporter::Waiting::key);
    return same->folder.str();
  }
  if (filer.flushing_ && filer.flushing_->keys.contains(key)) {
    ++report.unchanged;
    const auto same = std::ranges::find(filer.flushing_->group, key, &EmailImporter::Waiting::key);
    return same->folder.str();
  }
  // The folder a run that stopped while filing this message left it.
  std::optional<VPath> unfinished;
  if (const auto known = filer.state.items.find(key); known != filer.state.items.end()) {
    if (known->second.version != kFiling) {
      ++report.unchanged;
      return known->second.path;
    }
    if (auto path = vpath::parse(known->second.path); path && vpath::starts_with(*path, filer.folder))
      unfinished = std::move(*path);
  }
  lay_out(prepared);
  const filing::email::Place& place = prepared.place;
  auto parent = [&]() -> Result<VPath> {
    if (!place.day) return vpath::join(filer.folder, "undated");
    const auto parts = date_parts(*place.day);
    auto year = vpath::join(filer.folder, parts[0]);
    if (!year) return year;
    return vpath::join(*year, parts[1]);
  }();
  if (!parent) return fail(parent.error());
  if (!drive.is_open()) return fail(error::Closed{});
  // Filed alone, a message takes the stand-ins lock for itself; in a group the lock, the
  // state's journal and the month folders stay held until the group's end, but the lock is
  // let go between two messages while another thread of this process waits for it, and
  // taken again behind that thread.
  std::optional<standins::Guard> own_guard;
  if (filer.originals_ && filer.originals_->wanted()) filer.originals_.reset();
  if (!filer.grouped || !filer.originals_) {
    auto guard = standins::lock(drive);
    if (!guard) return fail(guard.error());
    if (filer.grouped) filer.originals_ = std::make_shared<standins::Guard>(std::move(*guard));
    else own_guard.emplace(std::move(*guard));
  }
  if (filer.grouped)
    if (auto held = filer.state.hold_journal(drive, filer.source); !held) return fail(held.error());
  const fs::path parent_real = drive.os_path(*parent);
  // The month folder is made and opened from the drive's root without following links, and
  // the message's folder and files are made through descriptors from there on.
  std::shared_ptr<files::Descriptor> parent_folder;
  if (const auto open = filer.months_.find(parent->str()); open != filer.months_.end()) {
    parent_folder = open->second;
  } else {
    // A month folder that is there opens in one step, which follows no link; a missing one
    // (or one that would not open so) is checked and made name by name.
    auto made = files::open_beneath(drive.root(), parent_real, O_RDONLY | O_DIRECTORY);
    if (!made) {
      if (auto safe = cloud_store::no_links(drive.root(), parent_real); !safe) return fail(safe.error());
      made = files::make_folders_beneath(drive.root(), parent_real);
      if (!made) return fail(cloud_store::beneath_failure(made.error()));
    }
    parent_folder = std::make_shared<files::Descriptor>(std::move(*made));
    if (filer.grouped) filer.months_.emplace(parent->str(), parent_folder);
  }

  const auto take_over = [&](const fs::path& existing) {
    if (!abandoned(existing)) return false;
    const auto path = folder_in(drive, *parent, existing);
    if (!path || filer.taken().contains(vpath::fold(path->str()))) return false;
    return remove_email(drive, *path);
  };
  if (unfinished) {
    // What the stopped run wrote there goes, and the message is filed there whole.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(drive.os_path(*unfinished), ec)) && !remove_email(drive, *unfinished))
      return fail(error::Import{fmt::format("{} could not be filed again", unfinished->str())});
  }
  // The folder's name: the one the stopped run chose, else the first of the name, "name (2)"
  // and so on that neither the disk nor the state holds (a folder left abandoned long ago is
  // taken over).
  std::string name;
  if (unfinished && vpath::parent(*unfinished) == *parent) {
    name = std::string(unfinished->name());
  } else {
    const std::string base = naming::sanitize(place.name, 120);
    for (int k = 1; name.empty(); ++k) {
      if (k > naming::kMaxTries) return fail(Error::from_errno(EEXIST));
      std::string candidate = k == 1 ? base : fmt::format("{} ({})", base, k);
      auto path = vpath::join(*parent, candidate);
      if (!path) return fail(path.error());
      if (filer.taken().contains(vpath::fold(path->str()))) continue;
      struct stat info {};
      if (::fstatat(parent_folder->get(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!take_over(parent_real / candidate)) continue;
      } else if (errno != ENOENT) {
        return fail(Error::from_errno(errno));
      }
      name = std::move(candidate);
    }
  }
  auto folder = vpath::join(*parent, name);
  if (!folder) return fail(folder.error());
  // The folder is kept for the message before it is made and filled: a run stopped on the way
  // leaves it to the next run, which fills it again, rather than making a second folder
  // beside an incomplete one.
  if (auto kept = filer.state.record(drive, filer.source, key, state::ItemState{folder->str(), std::string(kFiling)});
      !kept)
    return fail(kept.error());
  filer.note_recorded(folder->str());
  const auto unmade = [&](Error error) -> Result<std::string> {
    filer.state.items.erase(key);
    return fail(std::move(error));
  };
  if (::mkdirat(parent_folder->get(), name.c_str(), 0777) != 0) return unmade(Error::from_errno(errno));
  auto at = files::open_beneath(parent_folder->get(), name, O_RDONLY | O_DIRECTORY);
  if (!at) {
    ::unlinkat(parent_folder->get(), name.c_str(), AT_REMOVEDIR);
    return unmade(cloud_store::beneath_failure(at.error()));
  }
  std::optional<std::size_t> waiting;
  if (auto filed = file_message(filer, *folder, at->get(), prepared, report, waiting); !filed) {
    // Gone from this run's view; the journal still says it is being filed, so a later run
    // files it in the same place.
    remove_email(drive, *folder);
    return unmade(filed.error());
  }
  if (waiting) {
    filer.waiting_keys_.insert(key);
    filer.waiting_.push_back(EmailImporter::Waiting{key, *folder, std::make_shared<files::Descriptor>(std::move(*at)), *waiting});
  }
  return folder->str();
}

bool remove_email(const Drive& drive, const VPath& folder) {
  const fs::path real = drive.os_path(folder);
  if (!cloud_store::no_links(drive.root(), real)) return false;
  // Removed from the drive's root one folder at a time, never following a link out of it.
  auto document = vpath::join(folder, "message.md");
  if (document) (void)files::remove_tree_beneath(drive.root(), drive.text_path(*document).parent_path());
  return files::remove_tree_beneath(drive.root(), real).has_value();
}

// --- filed days and removal ----------------------------------------------------------------

std::optional<std::chrono::year_month_day> filed_day(const VPath& source_folder, std::string_view path) {
  auto parsed = vpath::parse(path);
  if (!parsed) return std::nullopt;
  const auto& names = parsed->names();
  const auto& prefix = source_folder.names();
  if (names.size() != prefix.size() + 3 || !std::equal(prefix.begin(), prefix.end(), names.begin()))
    return std::nullopt;
  const auto number = [](std::string_view text) -> std::optional<unsigned> {
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned n = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
  };
  const std::string_view name = names[prefix.size() + 2];
  // The first two bytes must be whole characters: a third byte that continues one is not.
  if (name.size() < 2 || (name.size() > 2 && (static_cast<unsigned char>(name[2]) & 0xC0) == 0x80) ||
      !unicode::is_valid_utf8(name.substr(0, 2)))
    return std::nullopt;
  const auto year = number(names[prefix.size()]), month = number(names[prefix.size() + 1]), day = number(name.substr(0, 2));
  if (!year || !month || !day || *year > 32767) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return date;
}

Result<std::vector<std::pair<std::string, std::string>>> filed_before(const Drive& drive, std::string_view service,
                                                                      std::string_view vault, std::string_view account,
                                                                      std::chrono::year_month_day day) {
  auto filer = EmailImporter::open_for(drive, service, vault, account);
  if (!filer) return fail(filer.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, item] : filer->state.items) {
    if (item.version == kFiling) continue;  // not filed whole yet
    const auto filed = filed_day(filer->folder, item.path);
    if (filed && *filed < day) out.emplace_back(key, item.path);
  }
  return out;
}

Result<std::vector<std::string>> remove_before(const Drive& drive, std::string_view service, std::string_view vault,
                                               std::string_view account, std::chrono::year_month_day day,
                                               const std::set<std::string>& allowed) {
  auto filer = EmailImporter::open_for(drive, service, vault, account);
  if (!filer) return fail(filer.error());
  std::vector<std::pair<std::string, std::string>> candidates;
  for (const auto& [key, item] : filer->state.items) {
    if (!allowed.contains(item.path)) continue;
    const auto filed = filed_day(filer->folder, item.path);
    if (filed && *filed < day) candidates.emplace_back(key, item.path);
  }
  std::vector<std::string> removed;
  if (candidates.empty()) return removed;
  if (!drive.is_open()) return fail(error::Closed{});
  for (const auto& [key, path] : candidates) {
    auto folder = vpath::parse(path);
    if (!folder) continue;
    std::error_code ec;
    if (fs::exists(drive.os_path(*folder), ec) && !remove_email(drive, *folder)) continue;
    filer->state.items.erase(key);
    // The month and year folders go once empty; the source folder always stays.
    for (auto above = vpath::parent(*folder); above && *above != filer->folder && vpath::starts_with(*above, filer->folder);
         above = vpath::parent(*above)) {
      if (!files::remove_beneath(drive.root(), drive.os_path(*above), /*folder=*/true)) break;
    }
    removed.push_back(path);
  }
  if (auto saved = filer->state.save(drive, filer->source); !saved) return fail(saved.error());
  return removed;
}

// --- the splitter ------------------------------------------------------------------------

bool looks_like_separator(std::string_view line) {
  if (!unicode::is_valid_utf8(line)) return false;
  std::array<std::string_view, 8> words;
  std::size_t count = 0;
  std::size_t at = 0;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (at < line.size()) {
    while (at < line.size() && space(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !space(line[at])) ++at;
    if (count == words.size()) return false;
    words[count++] = line.substr(start, at - start);
  }
  if (count != 7 && count != 8) return false;
  if (words[0] != "From") return false;
  if (words[1].find('@') == std::string_view::npos && words[1] != "MAILER-DAEMON") return false;
  constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (std::find(kDays.begin(), kDays.end(), words[2]) == kDays.end()) return false;
  if (std::find(kMonths.begin(), kMonths.end(), words[3]) == kMonths.end()) return false;
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(words[4]) || words[4].size() > 9) return false;
  if (const unsigned day = static_cast<unsigned>(std::stoul(std::string(words[4]))); day < 1 || day > 31) return false;
  const std::string_view time = words[5];
  if (time.size() != 5 && time.size() != 8) return false;
  for (std::size_t i = 0; i < time.size(); ++i) {
    const bool colon = i % 3 == 2;
    if (colon ? time[i] != ':' : !(time[i] >= '0' && time[i] <= '9')) return false;
  }
  const std::string_view year = words[count - 1];
  return year.size() == 4 && digits(year);
}

Splitter::Splitter(filing::archive::Reader& reader, std::uint64_t limit)
    : reader_(reader), limit_(limit), buffer_(new char[kReadChunk]) {}

Splitter::~Splitter() = default;

Result<bool> Splitter::read_line() {
  if (skipping_) message_.clear();
  line_start_ = message_.size();
  bool any = false;
  std::size_t kept = 0;
  for (;;) {
    if (position_ == filled_) {
      if (ended_) return any;
      auto got = reader_.read(buffer_.get(), kReadChunk);
      if (!got) return fail(got.error());
      if (*got == 0) {
        ended_ = true;
        return any;
      }
      position_ = 0;
      filled_ = *got;
    }
    const char* start = buffer_.get() + position_;
    const std::size_t available = filled_ - position_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t take = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : available;
    position_ += take;
    any = true;
    if (!skipping_ && message_.size() + take > limit_) {
      // Too large to hold: forget it and look only for the next separator.
      std::string().swap(message_);
      line_start_ = 0;
      skipping_ = true;
      line_cut_ = true;
    }
    if (skipping_) {
      const std::size_t keep = std::min(take, kSkippedLineKeep - std::min(kept, kSkippedLineKeep));
      message_.append(start, keep);
      kept += keep;
      if (keep < take) line_cut_ = true;
    } else {
      message_.append(start, take);
    }
    if (newline) return true;
  }
}

Result<std::optional<Splitter::Message>> Splitter::next() {
  if (handed_out_) {
    handed_out_ = false;
    if (message_.capacity() > 16 * 1024 * 1024) std::string().swap(message_);
    else message_.clear();
  }
  for (;;) {
    if (finished_) return std::optional<Message>();
    line_cut_ = false;
    auto got = read_line();
    if (!got) return fail(got.error());
    if (!*got) {
      finished_ = true;
      if (skipping_) {
        skipping_ = false;
        std::string().swap(message_);
        return std::optional<Message>(Message{{}, true});
      }
      if (all_space(message_)) return std::optional<Message>();
      handed_out_ = true;
      return std::optional<Message>(Message{message_, false});
    }
    if (auto message = take_line()) return message;
  }
}

std::optional<Splitter::Message> Splitter::take_line() {
  const std::string_view line = std::string_view(message_).substr(line_start_);
  std::string_view bare = line;
  if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
  const bool separator = previous_blank_ && !line_cut_ && looks_like_separator(bare);
  if (!opened_ && !all_space(line)) opened_ = separator;
  previous_blank_ = !line_cut_ && (line == "\n" || line == "\r\n");
  if (separator) {
    message_.resize(line_start_);
    if (!started_) {
      started_ = true;
      return std::nullopt;
    }
    if (skipping_) {
      skipping_ = false;
      std::string().swap(message_);
      return Message{{}, true};
    }
    if (all_space(message_)) {
      message_.clear();
      return std::nullopt;
    }
    handed_out_ = true;
    return Message{message_, false};
  }
  started_ = true;
  if (skipping_) return std::nullopt;
  // mboxrd quoting: one ">" goes from a line of ">"s followed by "From ".
  std::size_t quotes = 0;
  while (quotes < line.size() && line[quotes] == '>') ++quotes;
  if (quotes > 0 && line.substr(quotes).starts_with("From ")) message_.erase(line_start_, 1);
  return std::nullopt;
}

// --- the imports ---------------------------------------------------------------------------

namespace {

// The most messages, and bytes written, of a group of messages flushed together.
constexpr std::size_t kGroupMessages = 128;
constexpr std::uint64_t kGroupBytes = 64ull * 1024 * 1024;

// How far the reading runs ahead of the filer: messages, and bytes of them held.
constexpr std::size_t kAheadMessages = 256;
constexpr std::uint64_t kAheadBytes = 32ull * 1024 * 1024;

// Reads a mailbox ahead of its filer. One thread runs the splitter and a few workers parse
// and lay out each message, touching nothing of the drive; the filer takes the messages in
// the mailbox's order, a failure of the reading where it came. Without threads to spare the
// filer's thread does it all.
class Ahead {
public:
  struct Item {
    bool too_large = false;
    Prepared message;
  };

  // `known` holds the keys of messages filed whole before: those are only parsed.
  Ahead(Splitter& splitter, std::optional<Splitter::Message> first, std::unordered_set<std::string> known)
      : splitter_(splitter), known_(std::move(known)) {
    const unsigned workers = parallel::threads(2, 4);
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: then the filer's thread lays out each message.
    }
    // The first message's bytes last only until the splitter's next call.
    if (first) add(slot_of(*first));
    else ended_ = true;
    try {
      if (!threads_.empty() && !ended_) reader_ = std::thread([this] { read(); });
    } catch (const std::system_error&) {
      // The filer's thread reads, then.
    }
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;
  ~Ahead() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    room_.notify_all();
    if (reader_.joinable()) reader_.join();
    for (auto& thread : threads_) thread.join();
  }

  // The next message, none at the end, or the splitter's failure.
  Result<std::optional<Item>> next() {
    std::unique_lock lock(mutex_);
    if (!reader_.joinable()) {
      lock.unlock();
      while (!ended_ && window_.size() < kAheadMessages && held_ < kAheadBytes) add(read_one());
      lock.lock();
    }
    arrived_.wait(lock, [&] { return ended_ || !window_.empty(); });
    if (window_.empty()) return std::optional<Item>();
    const auto slot = window_.front();
    if (slot->failure) return fail(*slot->failure);
    window_.pop_front();
    held_ -= slot->size;
    room_.notify_one();
    if (threads_.empty() && !slot->done) {
      lock.unlock();
      slot->message = make(std::move(slot->raw));
      lock.lock();
      slot->done = true;
    }
    finished_.wait(lock, [&] { return slot->done; });
    // What a worker could not lay out fails here, as it would have on this thread.
    if (slot->thrown) std::rethrow_exception(slot->thrown);
    return std::optional<Item>(Item{slot->too_large, std::move(slot->message)});
  }

private:
  struct Slot {
    std::string raw;
    std::uint64_t size = 0;
    bool too_large = false;
    std::optional<Error> failure;
    bool end = false;
    bool done = false;  // under the lock from when it is in the window
    Prepared message;
    std::exception_ptr thrown;
  };

  static std::shared_ptr<Slot> slot_of(const Splitter::Message& message) {
    auto slot = std::make_shared<Slot>();
    slot->too_large = message.too_large;
    slot->done = message.too_large;
    if (!message.too_large) {
      slot->raw.assign(message.bytes);
      slot->size = slot->raw.size();
    }
    return slot;
  }

  // The splitter's next message, its failure, or the end.
  std::shared_ptr<Slot> read_one() {
    auto got = splitter_.next();
    if (!got) {
      auto slot = std::make_shared<Slot>();
      slot->failure = got.error();
      return slot;
    }
    if (!*got) {
      auto slot = std::make_shared<Slot>();
      slot->end = true;
      return slot;
    }
    return slot_of(**got);
  }

  // Puts a slot read into the window (the end or a failure ends the reading) and hands a
  // message to the workers.
  void add(std::shared_ptr<Slot> slot) {
    {
      const std::lock_guard lock(mutex_);
      if (slot->end || slot->failure) ended_ = true;
      if (!slot->end) {
        held_ += slot->size;
        window_.push_back(slot);
        if (!slot->done && !slot->failure && !threads_.empty()) queue_.push_back(slot);
      }
    }
    arrived_.notify_one();
    queued_.notify_one();
  }

  void read() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
          return stopping_ || window_.empty() || (window_.size() < kAheadMessages && held_ < kAheadBytes);
        });
        if (stopping_) return;
      }
      auto slot = read_one();
      const bool last = slot->end || slot->failure;
      add(std::move(slot));
      if (last) return;
    }
  }

  Prepared make(std::string raw) const {
    auto prepared = prepare(std::move(raw), false);
    if (prepared.readable && !known_.contains(prepared.key)) lay_out(prepared);
    return prepared;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const auto slot = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Prepared prepared;
      std::exception_ptr thrown;
      try {
        prepared = make(std::move(slot->raw));
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      slot->message = std::move(prepared);
      slot->thrown = thrown;
      slot->done = true;
      finished_.notify_all();
    }
  }

  Splitter& splitter_;
  const std::unordered_set<std::string> known_;
  std::mutex mutex_;
  std::condition_variable arrived_, room_, queued_, finished_;
  std::deque<std::shared_ptr<Slot>> window_;  // in the mailbox's order
  std::uint64_t held_ = 0;
  bool ended_ = false;
  std::deque<std::shared_ptr<Slot>> queue_;  // not started yet
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread reader_;
};

// The keys of the messages the state holds as filed whole.
std::unordered_set<std::string> filed_keys(const EmailImporter& filer) {
  std::unordered_set<std::string> out;
  out.reserve(filer.state.items.size());
  for (const auto& [key, item] : filer.state.items)
    if (item.version != kFiling) out.insert(key);
  return out;
}

// Files the messages the splitter gives, the first one already taken when given, in groups.
Result<filing::Report> file_all(EmailImporter& filer, Splitter& splitter, std::optional<Splitter::Message> first) {
  filing::Report report;
  std::uint64_t number = 0;
  filer.grouped = true;
  // The numbers of the messages filed and not yet recorded: the group handed over, then
  // the waiting one.
  std::vector<std::uint64_t> numbers;
  std::uint64_t group_start = report.bytes_written;
  const auto end_group = [&](bool last) -> Status {
    std::optional<Error> closed;
    const std::size_t done = last ? numbers.size() : filer.flushing();
    for (auto& [i, error] : last ? filer.finish_group(report) : filer.hand_over_group(report)) {
      if (error.is<error::Closed>()) closed = std::move(error);
      else report.warnings.push_back(fmt::format("email #{}: {}", numbers[i], error.message()));
    }
    numbers.erase(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(done));
    group_start = report.bytes_written;
    if (closed) return fail(std::move(*closed));
    return {};
  };
  Ahead ahead(splitter, std::move(first), filed_keys(filer));
  for (;;) {
    auto got = ahead.next();
    if (!got) return fail(got.error());
    if (!*got) break;
    auto& message = **got;
    ++number;
    if (message.too_large) {
      report.warnings.push_back(fmt::format("email #{} is over 256 MB, so it was left out", number));
      continue;
    }
    auto filed = file_prepared(filer, message.message, report);
    if (filer.flushing() + filer.waiting() > numbers.size()) numbers.push_back(number);
    if (filer.waiting() >= kGroupMessages || report.bytes_written - group_start >= kGroupBytes)
      if (auto ended = end_group(false); !ended) return fail(ended.error());
    if (filed) continue;
    // A drive that went away ends the import: every later message would fail the same way.
    if (filed.error().is<error::Closed>()) return fail(filed.error());
    report.warnings.push_back(fmt::format("email #{}: {}", number, filed.error().message()));
  }
  if (auto ended = end_group(true); !ended) return fail(ended.error());
  if (auto saved = filer.save(); !saved) return fail(saved.error());
  return report;
}

Result<filing::Report> split_stream(const Drive& drive, filing::archive::Reader& reader, std::string_view service,
                            std::string_view vault, std::string_view account, bool only_mailboxes) {
  auto filer = EmailImporter::open_for(drive, service, vault, account);
  if (!filer) return fail(filer.error());
  Splitter splitter(reader);
  auto first = splitter.next();
  if (!first) return fail(first.error());
  // Refused before anything is filed: a picked file that does not open like an mbox.
  if (only_mailboxes && splitter.opened_with_separator() == false)
    return fail(error::Import{std::string(kNotAMailbox)});
  return file_all(*filer, splitter, std::move(*first));
}

// Whether the first line of the file's first 64 KiB that is not blank is a separator; none
// when that much holds no such line. Read apart from the stream, so that a picked file of
// gigabytes that is no mailbox is refused without being read through.
std::optional<bool> opens_as_mailbox(int fd) {
  constexpr std::size_t kHead = std::size_t{64} << 10;
  std::string head(kHead, '\0');
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got <= 0) return std::nullopt;
  head.resize(static_cast<std::size_t>(got));
  const bool whole = head.size() < kHead;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) {
      // A line cut by the head is undecided, unless it fills the head: no separator is that long.
      if (!whole) return at == 0 ? std::optional<bool>(false) : std::nullopt;
      end = head.size();
    }
    const std::string_view line(head.data() + at, end - at);
    if (!all_space(line)) return looks_like_separator(line);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Result<filing::Report> import_mbox_from(const Drive& drive, filing::archive::Reader& reader, std::string_view service,
                                std::string_view vault, std::string_view account) {
  return split_stream(drive, reader, service, vault, account, false);
}

Result<filing::Report> import_gmail_mbox(const Drive& drive, const fs::path& file, std::string_view vault,
                                 std::string_view account) {
  const auto cannot_open = [&](int number) {
    return fail(error::Import{fmt::format("can't open {}: {}", file.string(), Error::from_errno(number).message())});
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot_open(errno);
  FileReader reader(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return cannot_open(errno);
  if (S_ISDIR(info.st_mode)) return cannot_open(EISDIR);
  if (opens_as_mailbox(fd) == false) return fail(error::Import{std::string(kNotAMailbox)});
  return split_stream(drive, reader, "gmail", vault, account, true);
}

}  // namespace pemrik_core::ingest::mbox
