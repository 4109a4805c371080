#include "pemrik_sync/gdrive.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/gmail/parallel.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/google/pages.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/state.hpp"

#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pemrik_sync::gdrive {
namespace {

namespace vpath = pemrik_core::vpath;
using gmail::get_reply;
using gmail::run_bounded;
using nlohmann::json;

constexpr std::string_view kFields = "id,name,mimeType,parents,modifiedTime,size,trashed";
constexpr std::size_t kMostDownloads = 4;
constexpr std::size_t kMostProbes = 10;
constexpr std::uint64_t kPauseEvery = 25;
constexpr std::uint64_t kProgressEvery = 10;
constexpr std::uint64_t kSaveEvery = 200;
// Flushes that wait together on the disk share its journal's commits: sixteen at once wrote
// 5,000 copies of a first mirror faster than four.
constexpr std::size_t kFlushesAtOnce = 16;
constexpr std::size_t kWritePiece = 256 * 1024;

// A page's files, or none when one of them does not read.
std::vector<DriveFile> page_files(const json& page) {
  const auto found = page.is_object() ? page.find("files") : page.end();
  if (found == page.end() || !found->is_array()) return {};
  std::vector<DriveFile> out;
  for (const auto& entry : *found) {
    auto file = read_drive_file(entry);
    if (!file) return {};
    out.push_back(std::move(*file));
  }
  return out;
}

Result<std::string> file_address(std::string_view base, std::string_view id) {
  auto segment = google::id_segment(id, "a Drive file id");
  if (!segment) return fail(segment.error());
  return fmt::format("{}/files/{}", base, *segment);
}

// Streams the file's body (its export for a Google document) to the sink: the bytes taken.
Result<std::uint64_t> download(const google::Google& client, std::string_view base, const Planned& planned,
                               std::uint64_t limit, const google::BodySink& sink) {
  auto address = file_address(base, planned.file.id);
  if (!address) return fail(address.error());
  if (planned.kind.how == FetchKind::How::Export) {
    return client.stream(*address + "/export", {{"mimeType", std::string(planned.kind.export_type)}}, limit, sink);
  }
  return client.stream(*address, {{"alt", "media"}}, limit, sink);
}

pemrik_core::filing::Mtime seconds_of(std::string_view modified) {
  const auto at = pemrik_core::ingest::dates::rfc3339(modified);
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count();
}

// Saves the state's text once every copy it names is on stable storage: copies are written
// without a flush of their own, and one flush of the drive's file system brings them all
// there first. A crash before the save loses only copies no saved state names yet; the next
// run takes each over where it lies.
Status save_flushed(const pemrik_core::Drive& drive, std::string_view key, std::string_view text) {
  if (auto flushed = pemrik_core::files::flush_file_system(drive.root()); !flushed)
    return fail(error::Drive{flushed.error()});
  return state::save_text(drive, key, text);
}

// Starts writing a range of the copy's bytes to its disk without waiting for them; only a
// hint, so nothing is reported.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return;
  (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Brings a file or folder below the drive's root to stable storage. One gone since (removed
// by the user) has nothing left to keep.
pemrik_core::Status flush_one(const pemrik_core::Drive& drive, const std::filesystem::path& real, int flags) {
  namespace files = pemrik_core::files;
  auto opened = files::open_beneath(drive.root(), real, flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (!opened) {
    const auto* io = opened.error().get_if<pemrik_core::error::Io>();
    if (io && io->code == std::errc::no_such_file_or_directory) return {};
    return pemrik_core::fail(opened.error());
  }
  if (::fsync(opened->get()) != 0) return pemrik_core::fail(pemrik_core::Error::from_errno(errno));
  return {};
}

// Brings the given copies' contents to stable storage, each file rather than the whole file
// system: other programs' unwritten files never hold the run up. The files are flushed many
// at once, as each flush mostly waits on the disk. Their names last once their folders are
// flushed too (`flush_folders`), which a save of the state that names them waits for.
Status flush_files(const pemrik_core::Drive& drive, const std::vector<VPath>& copies) {
  namespace files = pemrik_core::files;
  // Each copy is opened below one descriptor of the drive's folder, on every thread.
  const files::HeldRoot held(drive.root());
  if (auto flushed = pemrik_core::parallel::for_each_at_once(
          copies.size(), kFlushesAtOnce,
          [&, shared = files::HeldRoot::current()](std::size_t index, unsigned, const std::atomic<bool>&) {
            const files::HeldRoot::Share share(shared);
            return flush_one(drive, drive.os_path(copies[index]), 0);
          });
      !flushed)
    return fail(error::Drive{flushed.error()});
  return {};
}

using Folders = std::set<std::filesystem::path>;

void add_folders_of(const pemrik_core::Drive& drive, const std::vector<VPath>& copies, Folders& folders) {
  for (const auto& copy : copies) folders.insert(drive.os_path(copy).parent_path());
}

Status flush_folders(const pemrik_core::Drive& drive, const Folders& folders) {
  for (const auto& folder : folders) {
    if (auto flushed = flush_one(drive, folder, O_DIRECTORY); !flushed) return fail(error::Drive{flushed.error()});
  }
  return {};
}

bool too_large(const Error& failure) {
  const auto* network = failure.get_if<error::Network>();
  return network && network->too_large;
}

}  // namespace

Result<Listed> list_all(const google::Google& client, std::string_view base,
                        const std::function<void(std::uint64_t)>& listed) {
  Listed out;
  auto all = google::each_page(client, fmt::format("{}/files", base),
                               {{"q", "trashed = false"},
                                {"fields", fmt::format("nextPageToken,files({})", kFields)},
                                {"pageSize", "1000"},
                                {"spaces", "drive"}}, "files",
                               [&](json& page) {
                                 auto files = page_files(page);
                                 out.files.insert(out.files.end(), std::make_move_iterator(files.begin()),
                                                  std::make_move_iterator(files.end()));
                                 if (listed) listed(out.files.size());
                                 return true;
                               });
  if (!all) return fail(all.error());
  return out;
}

Result<Listed> changes(const google::Google& client, std::string_view base, std::string_view start) {
  Listed out;
  const std::string address = fmt::format("{}/changes", base);
  std::string token(start);
  // Every token asked with: one met again is a loop, not more changes.
  std::unordered_set<std::string> asked{token};
  for (;;) {
    auto page = get_reply(client, address,
                          {{"pageToken", token},
                           {"fields", fmt::format("nextPageToken,newStartPageToken,changes(fileId,removed,file({}))",
                                                  kFields)},
                           {"pageSize", "1000"},
                           {"spaces", "drive"}});
    if (!page) return fail(page.error());
    if (!google::is_page(*page, "changes")) return fail(answer::unreadable("Google"));
    if (const auto found = page->is_object() ? page->find("changes") : page->end();
        found != page->end() && found->is_array()) {
      for (const auto& change : *found) {
        if (!change.is_object()) continue;
        if (const auto removed = change.find("removed"); removed != change.end() && *removed == true) continue;
        const auto file = change.find("file");
        if (file == change.end()) continue;
        if (auto read = read_drive_file(*file)) out.files.push_back(std::move(*read));
      }
    }
    auto next = gmail::string_member(*page, "nextPageToken");
    if (!next) {
      out.next_token = gmail::string_member(*page, "newStartPageToken");
      return out;
    }
    if (!asked.insert(*next).second) return fail(google::paging_loop());
    token = std::move(*next);
  }
}

bool refused_token(const Error& failure) {
  if (failure.is<error::Gone>() || failure.is<error::NotFound>()) return true;
  const auto* api = failure.get_if<error::Api>();
  if (!api) return false;
  const auto text = pemrik_core::unicode::lower(api->message);
  return text.find("pagetoken") != std::string::npos || text.find("page token") != std::string::npos;
}

namespace {

// What the downloads in flight share with the run: the state (the records they add, the
// places they read) and the paths they are writing, under one lock.
struct Shared {
  std::mutex lock;
  DriveState state;
  Claimed claimed;
  // What the state names that may not be on stable storage yet: the copies written that no
  // flush has taken, and whether an existing copy was moved since the last save (which only a
  // flush of the whole file system covers).
  std::vector<VPath> unflushed;
  // The folders of copies flushed since the last save, whose names are not flushed yet.
  Folders unflushed_folders;
  bool moved = false;
  // Told when a copy joins `unflushed` or a save is asked for.
  std::condition_variable wake;
};

// A save of the state: its text, the copies it names that may not be on stable storage yet,
// the folders of those flushed before whose names are not, and whether a copy was moved since
// the last save.
struct Checkpoint {
  std::string text;
  std::vector<VPath> copies;
  Folders folders;
  bool moved = false;
};

// Saves the text once what it names is on stable storage: the copies written since the last
// save, or the whole file system after a copy was moved.
Status write_checkpoint(const pemrik_core::Drive& drive, const std::string& key, const Checkpoint& save) {
  if (save.moved) return save_flushed(drive, key, save.text);
  if (auto flushed = flush_files(drive, save.copies); !flushed) return flushed;
  Folders folders = save.folders;
  add_folders_of(drive, save.copies, folders);
  if (auto flushed = flush_folders(drive, folders); !flushed) return flushed;
  return state::save_text(drive, key, save.text);
}

// Brings the copies the downloads write to stable storage on a thread of its own, as soon as
// they are recorded, and saves the state when asked, once every copy its text names is there.
// Neither the downloads nor the results told wait on the disk, and saves asked for while one
// is being written become one. A copy whose flush failed makes the next save flush the whole
// file system instead (`moved`).
class Checkpoints {
public:
  Checkpoints(const pemrik_core::Drive& drive, const std::string& key, Shared& shared)
      : drive_(drive), key_(key), shared_(shared), thread_([this] { run(); }) {}
  Checkpoints(const Checkpoints&) = delete;
  Checkpoints& operator=(const Checkpoints&) = delete;
  ~Checkpoints() { finish(); }

  // A save of the state as it stands when the thread comes to it.
  void save_soon() {
    std::lock_guard hold(shared_.lock);
    save_wanted_ = true;
    shared_.wake.notify_one();
  }
  // A save that failed, once the thread has come to it.
  std::optional<Error> failure() {
    std::lock_guard hold(shared_.lock);
    return failure_;
  }
  // Flushes what is left, writes a save still asked for, and ends the thread.
  void finish() {
    {
      std::lock_guard hold(shared_.lock);
      ending_ = true;
      shared_.wake.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

private:
  void run() {
    std::unique_lock hold(shared_.lock);
    for (;;) {
      shared_.wake.wait(hold, [&] { return ending_ || save_wanted_ || !shared_.unflushed.empty(); });
      if (!save_wanted_ && shared_.unflushed.empty()) return;  // ending, and nothing left
      // The text and the copies it names are taken together: every copy the text names is
      // among these or was flushed before.
      std::optional<Checkpoint> save;
      std::vector<VPath> copies = std::exchange(shared_.unflushed, {});
      if (std::exchange(save_wanted_, false))
        save = Checkpoint{to_text(shared_.state), std::move(copies), std::exchange(shared_.unflushed_folders, {}),
                          std::exchange(shared_.moved, false)};
      hold.unlock();
      // Between saves only the files are flushed; their folders wait for the save.
      const Status done = save ? write_checkpoint(drive_, key_, *save) : flush_files(drive_, copies);
      hold.lock();
      if (!done) {
        shared_.moved = true;
        if (save && !failure_) failure_ = done.error();
      } else if (!save) {
        add_folders_of(drive_, copies, shared_.unflushed_folders);
      }
    }
  }

  const pemrik_core::Drive& drive_;
  const std::string& key_;
  Shared& shared_;
  bool save_wanted_ = false;
  bool ending_ = false;
  std::optional<Error> failure_;
  std::thread thread_;
};

// One download's outcome: where its copy went, whether it was written (not when the user
// removed that path) and what the write counted.
struct Fetched {
  VPath path;
  bool written = false;
  Report report;
};

// Where a fetched file goes: its copy's path while its place is the same, else a free name in
// its folder (an existing copy moved there, its record following).
Result<VPath> copy_path(const pemrik_core::Drive& drive, const VPath& root, const Planned& planned, DriveState& state,
                        const Claimed& claimed, bool& moved) {
  auto folder = folder_of(root, planned.place);
  if (!folder) return fail(folder.error());
  const auto found = state.files.find(planned.file.id);
  FileInfo* record = found == state.files.end() ? nullptr : &found->second;
  if (record && record->place == planned.place) {
    if (auto parsed = vpath::parse(record->path)) return std::move(*parsed);
  }
  auto placed = place(drive, state, record, &planned, *folder, planned.name, &claimed);
  if (!placed) return fail(placed.error());
  if (record) {
    std::optional<VPath> old_path;
    if (auto parsed = vpath::parse(record->path)) old_path = std::move(*parsed);
    tidy(drive, root, old_path, *placed);
    moved = moved || (old_path && *old_path != *placed);
    // The old copy moved here: its record follows, still naming the content it holds.
    record->path = placed->str();
    record->place = planned.place;
    record->name = planned.name;
    record->parent = planned.file.parent();
  }
  return placed;
}

Result<Fetched> fetch_file(const pemrik_core::Drive& drive, const google::Google& client, std::string_view base,
                           const VPath& root, const Planned& planned, std::uint64_t limit, Shared& shared) {
  // The checks and writes of this copy open their files below one descriptor of the drive's
  // folder instead of opening it again for each (a scope of one copy: the drive may be
  // locked between copies).
  const pemrik_core::files::HeldRoot held(drive.root());
  Fetched out;
  {
    std::lock_guard hold(shared.lock);
    auto path = copy_path(drive, root, planned, shared.state, shared.claimed, shared.moved);
    if (!path) return fail(path.error());
    out.path = std::move(*path);
    shared.claimed.insert(out.path.str());
  }
  std::optional<Error> fetch_failure;
  const pemrik_core::filing::StreamFill fill = [&](int fd) -> pemrik_core::Result<std::uint64_t> {
    // The body's small pieces are gathered into larger writes, and what is written goes on to
    // the disk while the download goes on: the flush before the state's next save then has
    // little left to wait for.
    std::string gathered;
    gathered.reserve(kWritePiece);
    std::uint64_t written = 0;
    const auto write_gathered = [&]() -> pemrik_core::Status {
      if (auto wrote = pemrik_core::files::write_all(fd, gathered); !wrote) return wrote;
      start_writeback(fd, written, gathered.size());
      written += gathered.size();
      gathered.clear();
      return {};
    };
    std::optional<pemrik_core::Error> write_failure;
    auto got = download(client, base, planned, limit, [&](std::string_view piece) -> pemrik_core::Status {
      gathered.append(piece);
      if (gathered.size() < kWritePiece) return {};
      auto wrote = write_gathered();
      if (!wrote) write_failure = wrote.error();
      return wrote;
    });
    if (write_failure) return pemrik_core::fail(std::move(*write_failure));
    if (!got) {
      fetch_failure = got.error();
      return pemrik_core::fail(pemrik_core::error::Closed{});  // the download's own error is told
    }
    if (auto wrote = write_gathered(); !wrote) return pemrik_core::fail(wrote.error());
    return *got;
  };
  // Not flushed here: the state's next save flushes every copy it names first.
  auto stored = pemrik_core::filing::store_stream(drive, out.path, fill, seconds_of(planned.file.modifiedTime),
                                                  out.report, pemrik_core::files::Flush::Never);
  {
    std::lock_guard hold(shared.lock);
    shared.claimed.erase(out.path.str());
    if (fetch_failure) return fail(std::move(*fetch_failure));
    if (!stored) return fail(error::Drive{stored.error()});
    out.written = *stored;
    std::optional<std::uint64_t> size = out.report.bytes_written;
    if (!out.written && planned.file.size) size = size_number(*planned.file.size);
    else if (!out.written) size.reset();
    // Recorded at once, so a copy already written is never fetched again under a new name.
    shared.state.files[planned.file.id] = FileInfo{out.path.str(), planned.file.modifiedTime, planned.file.parent(),
                                                   planned.name,     planned.place,             size};
    if (out.written) {
      shared.unflushed.push_back(out.path);
      shared.wake.notify_one();
    }
  }
  return out;
}

void add_up(Report& total, Report&& part) {
  total.add_counts(part);
  for (auto& line : part.info) total.info.push_back(std::move(line));
  for (auto& line : part.warnings) total.warnings.push_back(std::move(line));
}

}  // namespace

Result<Report> sync_drive(const services::GooglePart& part) {
  const google::Google& client = part.client;
  const auto progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
    if (part.progress) part.progress(Progress{part.account, "drive", std::string(phase), done, total});
  };
  const std::string base = api_base(client);
  auto root = pemrik_core::filing::source_folder(part.drive, part.vault, "drive", part.account);
  if (!root) return fail(error::Drive{root.error()});
  const std::string key = state_key(part.vault, part.account);
  auto loaded = load_drive_state(part.drive, key);
  if (!loaded) return fail(loaded.error());
  DriveState state = std::move(*loaded);
  // A run that changed nothing leaves the state file as it was (a large one takes a while).
  const DriveState before = state;
  const auto save = [&]() { return save_flushed(part.drive, key, to_text(state)); };
  progress("Checking Google Drive", 0, 0);

  // The listing: the changes feed from the saved token, else everything.
  const bool relist = !state.folders_learned && std::any_of(state.files.begin(), state.files.end(),
                                                            [](const auto& entry) { return !entry.second.parent; });
  const bool had_token = state.page_token.has_value();
  std::optional<Listed> listed;
  bool full = false;
  if (state.page_token && !relist) {
    auto feed = changes(client, base, *state.page_token);
    if (feed) {
      listed = std::move(*feed);
    } else if (refused_token(feed.error())) {
      // Drive no longer takes the token: this run lists everything instead.
      state.page_token.reset();
    } else {
      return fail(feed.error());
    }
  }
  if (!listed) {
    full = true;
    auto root_folder = get_reply(client, base + "/files/root", {{"fields", "id"}});
    if (!root_folder) return fail(root_folder.error());
    state.root_id = gmail::string_member(*root_folder, "id");
    auto start = get_reply(client, base + "/changes/startPageToken", {});
    if (!start) return fail(start.error());
    const auto token = gmail::string_member(*start, "startPageToken");
    auto all = list_all(client, base, [&](std::uint64_t count) { progress("Listing Google Drive", count, 0); });
    if (!all) return fail(all.error());
    listed = std::move(*all);
    listed->next_token = token;
  }
  std::vector<DriveFile> files = std::move(listed->files);

  // Files that failed before are tried again even when nothing names them.
  std::set<std::string> seen;
  for (const auto& file : files) seen.insert(file.id);
  for (const auto& [id, file] : state.failed) {
    if (!seen.contains(id)) files.push_back(file);
  }

  Report report;
  const auto folders_before = state.folders;
  for (const auto& file : files) {
    if (file.mimeType == kFolderType) state.folders[file.id] = FolderInfo{file.name, file.parent()};
  }
  const bool followed = follow_folders(part.drive, *root, state, report);
  if (followed || state.folders != folders_before) {
    if (auto saved = save(); !saved) return fail(saved.error());
  }

  std::vector<Planned> plan;
  bool moved_any = false;
  for (const auto& file : files) {
    if (file.mimeType == kFolderType || file.trashed) continue;
    const FetchKind kind = fetch_kind(file.mimeType);
    if (kind.how == FetchKind::How::None) continue;
    if (part.options.max_file_bytes && file.size) {
      if (const auto size = size_number(*file.size); size && *size > *part.options.max_file_bytes) {
        report.warnings.push_back(
            fmt::format("{}: larger than {}, skipped", file.name, pemrik_core::format::bytes(*part.options.max_file_bytes)));
        continue;
      }
    }
    const std::string name = saved_name(file.name, kind);
    Place where = file_place(state, file.parent(), name);
    const auto found = state.files.find(file.id);
    if (found == state.files.end() || found->second.modified != file.modifiedTime) {
      plan.push_back(Planned{file, name, std::move(where), kind});
      continue;
    }
    FileInfo& record = found->second;
    if (record.place == where) {
      ++report.unchanged;
      continue;
    }
    // Renamed or moved on Drive with the same content: the copy follows without a download.
    std::optional<VPath> old_path;
    if (auto parsed = vpath::parse(record.path)) old_path = std::move(*parsed);
    auto folder = folder_of(*root, where);
    Result<VPath> moved = fail(error::Api{""});
    if (folder) moved = place(part.drive, state, &record, nullptr, *folder, name);
    else moved = fail(folder.error());
    if (!moved) {
      report.warnings.push_back(fmt::format("{}: {}", file.name, moved.error().message()));
      continue;
    }
    tidy(part.drive, *root, old_path, *moved);
    record.path = moved->str();
    record.place = std::move(where);
    record.name = name;
    record.parent = file.parent();
    ++report.updated;
    moved_any = true;
  }
  if (moved_any) {
    if (auto saved = save(); !saved) return fail(saved.error());
  }
  {
    std::set<std::string> planned_ids;
    for (const auto& p : plan) planned_ids.insert(p.file.id);
    std::erase_if(state.failed, [&](const auto& entry) { return !planned_ids.contains(entry.first); });
  }

  const std::uint64_t total = plan.size();
  std::map<std::string, const DriveFile*> pending;
  for (const auto& p : plan) pending[p.file.id] = &p.file;
  const std::uint64_t limit = part.options.max_file_bytes.value_or(std::numeric_limits<std::uint64_t>::max());
  const std::size_t width = std::clamp<std::size_t>(part.options.fetches, 1, kMostDownloads);

  // Each download streams into its copy on a worker; this thread tells what came of it, in
  // the order they end, while the workers go on to the next (results are small). Once the run
  // stops, downloads not yet begun are passed over and every result still comes back, so no
  // copy written is left unrecorded.
  Shared shared;
  shared.state = std::move(state);
  // The last save, once the downloads are done: what the flushing thread left (little, as it
  // flushed while the downloads went on) reaches stable storage first.
  const auto save_last = [&](const DriveState& last) -> Status {
    return write_checkpoint(part.drive, key,
                            Checkpoint{to_text(last), std::exchange(shared.unflushed, {}),
                                       std::exchange(shared.unflushed_folders, {}), shared.moved});
  };
  gmail::LinkedClient linked(client);
  std::atomic<bool> stopping = false, pause_seen = false;
  std::optional<Error> ended;
  bool paused = false;
  std::uint64_t handled = 0;
  const auto stop_run = [&](bool end_requests) {
    stopping = true;
    if (end_requests) linked.stop();
  };
  using Answer = std::optional<Result<Fetched>>;  // none: passed over
  Checkpoints checkpoints(part.drive, key, shared);
  run_bounded<Answer>(
      plan.size(), width,
      [&](std::size_t i) -> Answer {
        if (stopping) return std::nullopt;
        // The downloads run ahead of the results told here, so they look for a pause too,
        // before every 25th.
        if (i > 0 && i % kPauseEvery == 0 && state::paused(part.drive, "google", part.account)) {
          pause_seen = true;
          stop_run(false);
          return std::nullopt;
        }
        return fetch_file(part.drive, linked.client(), base, *root, plan[i], limit, shared);
      },
      [&](std::size_t i, Answer&& answer) {
        if (!answer) return true;
        const Planned& planned = plan[i];
        const std::string& name = planned.file.name;
        Result<Fetched>& fetched = *answer;
        if (!fetched && stopping && fetched.error().is<error::Stopped>()) return true;
        ++handled;
        std::unique_lock hold(shared.lock);
        pending.erase(planned.file.id);
        DriveState& now = shared.state;
        if (fetched) {
          now.failed.erase(planned.file.id);
          hold.unlock();
          if (fetched->written) {
            if (auto indexed = pemrik_core::filing::index_text(part.drive, fetched->path, fetched->report); !indexed)
              fetched->report.warnings.push_back(fmt::format("{}: {}", name, indexed.error().message()));
          }
          add_up(report, std::move(fetched->report));
          hold.lock();
        } else if (fetched.error().is<error::NotFound>()) {
          now.failed.erase(planned.file.id);
        } else if (too_large(fetched.error()) && part.options.max_file_bytes) {
          // An export has no size to look at before: its answer is cut off at the limit.
          report.warnings.push_back(
              fmt::format("{}: larger than {}, skipped", name, pemrik_core::format::bytes(*part.options.max_file_bytes)));
          now.failed.erase(planned.file.id);
        } else if (fetched.error().is<error::SignInExpired>() || fetched.error().is<error::Stopped>()) {
          now.failed[planned.file.id] = planned.file;
          if (!ended) ended = fetched.error();
          stop_run(true);
        } else if (fetched.error().is<error::Drive>()) {
          report.warnings.push_back(fmt::format("{}: {}", name, fetched.error().message()));
          now.failed[planned.file.id] = planned.file;
        } else {
          report.warnings.push_back(fmt::format("{}: {} (will try again next time)", name, fetched.error().message()));
          now.failed[planned.file.id] = planned.file;
        }
        hold.unlock();
        if (handled % kProgressEvery == 0 || handled == total) progress("Downloading files", handled, total);
        if (!stopping && handled % kSaveEvery == 0) checkpoints.save_soon();
        if (!stopping) {
          if (auto failed = checkpoints.failure()) {
            ended = std::move(*failed);
            stop_run(true);
          }
        }
        // A pause asked for lets the downloads in flight end and starts no more.
        if (!stopping && handled % kPauseEvery == 0 && state::paused(part.drive, "google", part.account)) {
          paused = true;
          stop_run(false);
        }
        return true;
      },
      [&] { linked.stop(); }, gmail::Release::Done);
  checkpoints.finish();  // every copy recorded so far is flushed
  paused = paused || pause_seen;
  state = std::move(shared.state);

  if (paused || ended) {
    // What was not fetched is tried first next time.
    for (const auto& [id, file] : pending) state.failed[id] = *file;
    if (auto saved = save_last(state); !saved) return fail(saved.error());
    if (ended) return fail(*ended);
    return report;
  }
  if (listed->next_token) {
    if (!had_token || relist || full) state.folders_learned = true;
    state.page_token = listed->next_token;
  }
  if (state != before) {
    if (auto saved = save_last(state); !saved) return fail(saved.error());
  }
  if (report.added > 0 || report.updated > 0) pemrik_core::live::clear_cache();
  progress("Up to date", total, total);
  return report;
}

Result<std::uint64_t> remove_copy(const pemrik_core::Drive& drive, const google::Google& client,
                                  std::string_view vault, std::string_view account) {
  auto root = pemrik_core::filing::source_folder(drive, vault, "drive", account);
  if (!root) return fail(error::Drive{root.error()});
  const std::string key = state_key(vault, account);
  auto loaded = load_drive_state(drive, key);
  if (!loaded) return fail(loaded.error());
  DriveState state = std::move(*loaded);
  const std::string base = api_base(client);

  std::vector<std::string> ids;
  for (const auto& [id, info] : state.files) ids.push_back(id);
  std::vector<std::string> held;  // still on Drive outside its trash
  std::optional<Error> failure;
  gmail::LinkedClient linked(client);
  run_bounded<Result<json>>(
      ids.size(), kMostProbes,
      [&](std::size_t i) -> Result<json> {
        auto address = file_address(base, ids[i]);
        if (!address) return fail(address.error());
        return get_reply(linked.client(), *address, {{"fields", "id,trashed"}});
      },
      [&](std::size_t i, Result<json>&& answer) {
        if (!answer) {
          if (answer.error().is<error::NotFound>()) return true;
          failure = answer.error();
          return false;
        }
        const auto trashed = answer->is_object() ? answer->find("trashed") : answer->end();
        if (trashed == answer->end() || *trashed != true) held.push_back(ids[i]);
        return true;
      },
      [&] { linked.stop(); });
  if (failure) return fail(*failure);
  if (held.empty()) return 0;
  if (!drive.is_open()) return fail(error::Drive{pemrik_core::error::Closed{}});

  // Each copy is deleted before its record goes, so a failed save never forgets a copy that
  // is still there; a copy changed since it was made stays with its record.
  std::uint64_t removed = 0;
  std::optional<Error> kept_error;
  std::sort(held.begin(), held.end());
  for (const auto& id : held) {
    const FileInfo info = state.files.at(id);
    auto path = vpath::parse(info.path);
    if (!path || path->depth() <= root->depth() || !vpath::starts_with(*path, *root)) {
      state.files.erase(id);
      continue;
    }
    const auto real = drive.os_path(*path);
    const auto on_disk = pemrik_core::disk::metadata(drive.disk(), real);
    if (on_disk) {
      const auto made = seconds_of(info.modified);
      const bool same = on_disk->is_file() && (!info.size || *info.size == on_disk->size) &&
                        (!made || *made == on_disk->modified_seconds);
      if (!same) continue;
      if (auto gone = pemrik_core::files::remove_beneath(drive.root(), real); !gone) {
        if (!kept_error) kept_error = error::Drive{gone.error()};
        continue;
      }
      (void)pemrik_core::filing::remove_if_exists(drive, drive.text_path(*path));
      tidy(drive, *root, *path, *root);
    }
    state.files.erase(id);
    ++removed;
  }
  if (auto saved = save_drive_state(drive, key, state); !saved) return fail(saved.error());
  if (kept_error) return fail(*kept_error);
  return removed;
}

}  // namespace pemrik_sync::gdrive
