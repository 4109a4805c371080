#include "pemrik_core/cloud/pull.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrivatePrefix = ".pemrik/";

bool is_private_key(std::string_view key) { return key.starts_with(kPrivatePrefix); }

// The bytes of a file from an offset to its end.
Result<std::string> read_from(int fd, std::uint64_t offset) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset + out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The whole lines at the start of a text.
std::string_view whole_lines_of(std::string_view text) {
  const auto end = text.rfind('\n');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

Result<removed::Set> removed_entries(std::string_view text) {
  auto value = strict_json::parse(text);
  if (!value) return fail(cloud_store::json_error(value.error()));
  if (!value->is_array()) return fail(cloud_store::json_error("the removed items are not a list"));
  removed::Set set;
  for (const auto& item : *value) {
    if (!item.is_string()) return fail(cloud_store::json_error("the removed items are not a list of texts"));
    set.insert(item.get<std::string>());
  }
  return set;
}

// The removed items of the drive, as drive paths; a missing file lists none.
Result<std::vector<VPath>> read_removed(const Drive& drive) {
  const fs::path file = drive.program_folder() / "removed.json";
  if (auto ok = cloud_store::no_links(drive.root(), file); !ok) return fail(ok.error());
  auto text = files::read_whole(file);
  if (!text) return fail(text.error());
  if (!*text) return std::vector<VPath>{};
  auto entries = removed_entries(**text);
  if (!entries) return fail(entries.error());
  std::vector<VPath> out;
  for (const auto& entry : *entries) {
    auto path = vpath::parse(entry);
    if (!path) return fail(path.error());
    out.push_back(std::move(*path));
  }
  return out;
}

// Copies the staged file's bytes into the temporary file.
Status copy_into(const fs::path& staged, cloud_store::TemporaryFile& out) {
  const files::Descriptor fd(::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return fail(Error::from_errno(errno));
  cloud_store::Bytes chunk;
  for (;;) {
    if (auto ok = cloud_store::read_chunk(fd.get(), chunk); !ok) return ok;
    if (chunk.empty()) break;
    if (auto ok = out.write(chunk); !ok) return ok;
  }
  return {};
}

// Installs the combined removed items, keeping what was marked here since the snapshot.
// The lock of the removed items is held from the reading to the rename.
Status install_removed(const Drive& drive, const fs::path& staged, const fs::path& real, const cloud_store::SavedFile& file,
                       const AppendedRecords& appended) {
  // Merges three lists: the staged result, the list as the snapshot read it, and the list as it is
  // now. Only entries new since the snapshot are added: with snapshot [a], now [a, b] and result
  // [c], the outcome is b and c, so an a that the result dropped stays dropped.
  auto guard = drive.lock("removed");
  if (!guard) return fail(guard.error());
  auto staged_text = files::read_whole(staged);
  if (!staged_text) return fail(staged_text.error());
  auto result = removed_entries(staged_text->value_or("[]"));
  if (!result) return fail(result.error());
  removed::Set before;
  // If the snapshot had no list, or one that can't be parsed, nothing counts as known before and
  // every current entry is kept.
  if (appended.removed) {
    if (auto read = removed_entries(*appended.removed)) before = std::move(*read);
  }
  auto now_text = files::read_whole(real);
  if (!now_text) return fail(now_text.error());
  if (*now_text) {
    auto now = removed_entries(**now_text);
    if (!now) return fail(now.error());
    for (const auto& entry : *now)
      if (!before.contains(entry)) result->insert(entry);
  }
  auto out = cloud_store::TemporaryFile::beside(real.parent_path());
  if (!out) return fail(out.error());
  // Bytes that aren't valid UTF-8 are replaced in the output, where the library's default would
  // throw.
  const std::string text = nlohmann::json(*result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto ok = out->write(text); !ok) return ok;
  if (auto ok = out->finish(file.modified); !ok) return ok;
  return out->place(real);
}

// Installs the combined activity log, keeping the lines AI apps logged since the snapshot:
// those written before the rename are copied in, and those that reached the old file while
// it was being replaced are added after.
Status install_activity(const fs::path& staged, const fs::path& real, const cloud_store::SavedFile& file,
                        const AppendedRecords& appended) {
  auto out = cloud_store::TemporaryFile::beside(real.parent_path());
  if (!out) return fail(out.error());
  if (auto ok = copy_into(staged, *out); !ok) return ok;
  // This descriptor keeps pointing at the old log after the rename, which is what lets late lines
  // be read from it below.
  files::Descriptor old(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // Counts how much of the old log is already accounted for. With 100 bytes at the snapshot and a
  // tail of 30 bytes in whole lines plus 5 of an unfinished one, it becomes 130, and the later
  // read starts at those 5 bytes.
  std::uint64_t taken = appended.activity_length.value_or(0);
  if (old) {
    auto tail = read_from(old.get(), taken);
    if (!tail) return fail(tail.error());
    const std::string_view lines = whole_lines_of(*tail);
    if (auto ok = out->write(lines); !ok) return ok;
    taken += lines.size();
  } else if (errno != ENOENT) {
    return fail(Error::from_errno(errno));
  }
  if (auto ok = out->finish(file.modified); !ok) return ok;
  if (auto ok = out->place(real); !ok) return ok;
  if (!old) return {};
  auto late = read_from(old.get(), taken);
  (void)old.close();
  if (!late || late->empty()) return {};
  // A line still being written when the old file was let go is kept too.
  std::string lines(*late);
  if (lines.back() != '\n') lines += '\n';
  return files::append(real, lines);
}

bool below_any(const VPath& path, const std::vector<VPath>& removed) {
  return std::any_of(removed.begin(), removed.end(), [&](const VPath& r) { return vpath::starts_with(path, r); });
}

}  // namespace

LocalSettings local_settings(const config::Config& settings) {
  return LocalSettings{settings.storage, settings.link, settings.reading, settings.web};
}

void apply_local_settings(config::Config& settings, const LocalSettings& local) {
  settings.storage = local.storage;
  settings.reading = local.reading;
  settings.web = local.web;
  // The links that came with the incoming settings are all dropped first; the local ones then
  // return in their own order, each only if its vault exists in those settings.
  settings.link.clear();
  for (const auto& link : local.links)
    if (settings.vault_for(link.vault)) settings.link.push_back(link);
}

Result<Drive> pull(cloud_store::ObjectStore& store, const cloud_store::Key& master, const fs::path& target, const cloud_store::ProgressSink& progress) {
  auto manifest = cloud_store::manifest_to_restore(store, master);
  if (!manifest) return fail(manifest.error());
  auto key = cloud_store::content_key(master, manifest->version);
  if (!key) return fail(key.error());
  auto folder = staging(target);
  if (!folder) return fail(folder.error());

  cloud_store::Progress done;
  for (const auto& file : manifest->files) {
    if (!file.directory) ++done.files_total;
    done.bytes_total += file.size;
  }
  auto report = [&] {
    if (progress) progress(done);
  };
  report();
  for (const auto& file : manifest->files) {
    auto staged = cloud_store::restore_path(folder->path(), file.path);
    if (!staged) return fail(staged.error());
    if (file.directory) {
      if (auto ok = files::create_folders(*staged); !ok) return fail(ok.error());
      continue;
    }
    if (!staged->has_parent_path()) return fail(cloud_store::problem(kInvalidSavedFolder));
    if (auto ok = files::create_folders(staged->parent_path()); !ok) return fail(ok.error());
    auto out = cloud_store::TemporaryFile::create_new(*staged);
    if (!out) return fail(out.error());
    // Each stretch of plain bytes goes straight to the temporary file and moves the progress on,
    // so a large file isn't gathered in memory here. The file is kept only after its pieces have
    // all arrived.
    auto ok = cloud_store::fetch_pieces(store, *key, file, kPullDamaged, kFileIncomplete, [&](std::string_view plain) -> Status {
      if (auto wrote = out->write(plain); !wrote) return wrote;
      done.bytes_done += plain.size();
      report();
      return {};
    });
    if (!ok) return fail(ok.error());
    if (auto finished = out->finish(file.modified); !finished) return fail(finished.error());
    if (auto kept = out->keep(); !kept) return fail(kept.error());
    ++done.files_done;
    report();
  }
  return publish(*folder, target);
}

Status install_changes(const Drive& drive, const std::vector<cloud_store::SavedFile>& local, const cloud_store::Manifest& result,
                       const fs::path& staging_folder, const AppendedRecords& appended,
                       std::vector<std::string>* left_out) {
  std::map<std::string_view, const cloud_store::SavedFile*> here;
  for (const auto& file : local) here.emplace(file.path, &file);
  std::set<std::string_view> wanted;
  for (const auto& file : result.files) wanted.insert(file.path);

  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  // Local settings and removals are read before any change, because the files installed below may
  // replace both records.
  const LocalSettings kept = local_settings(*settings);
  auto earlier = read_removed(drive);
  if (!earlier) return fail(earlier.error());
  auto index = standins::load(drive);
  if (!index) return fail(index.error());

  // What the result no longer has is marked removed before it goes, folders after what they hold.
  std::vector<const cloud_store::SavedFile*> going;
  std::vector<VPath> newly_removed;
  // Walking the list backwards deletes contents first when a folder is listed before them: docs,
  // docs/a.txt is taken as docs/a.txt, then docs.
  for (auto file = local.rbegin(); file != local.rend(); ++file) {
    if (wanted.contains(file->path)) continue;
    going.push_back(&*file);
    if (file->directory || is_private_key(file->path)) continue;
    auto path = vpath::parse(file->path);
    if (!path) return fail(path.error());
    index->evicted.erase(*path);
    newly_removed.push_back(std::move(*path));
  }
  // Marks and index are saved before the first deletion. If the work stops in between, a file may
  // still be there though marked, but no drive file is gone without its mark.
  if (auto ok = removed::mark_all(drive, newly_removed); !ok) return ok;
  if (auto ok = standins::save(drive, *index); !ok) return ok;
  for (const cloud_store::SavedFile* file : going) {
    auto real = cloud_store::restore_path(drive.root(), file->path);
    if (!real) return fail(real.error());
    if (file->directory) {
      // A folder that still holds something, such as a file created since the snapshot, is left in
      // place. POSIX lets rmdir report that as either ENOTEMPTY or EEXIST.
      if (::rmdir(real->c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        return fail(Error::from_errno(errno));
      continue;
    }
    if (::unlink(real->c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  }

  for (const auto& file : result.files) {
    const auto found = here.find(file.path);
    const bool same = found != here.end() && found->second->directory == file.directory &&
                      found->second->hash == file.hash && found->second->size == file.size;
    // Matching content isn't enough to skip a file with several record versions: that one still
    // goes through the install below. The modification time plays no part in the match.
    if (same && cloud_store::record_versions(result, file).size() <= 1) continue;
    auto real = cloud_store::restore_path(drive.root(), file.path);
    if (!real) return fail(real.error());
    if (file.directory) {
      if (auto ok = files::create_folders(*real); !ok) return ok;
      continue;
    }
    if (!is_private_key(file.path)) {
      auto path = vpath::parse(file.path);
      if (!path) return fail(path.error());
      struct stat info {};
      const bool exists = ::lstat(real->c_str(), &info) == 0;
      // A missing file is skipped if it is marked removed now, which covers marks made during the
      // sync, or lies under a path removed earlier. A file that exists is installed even if such a
      // mark remains.
      if (!exists && (removed::is_removed(drive, *path) || below_any(*path, *earlier))) {
        if (left_out) left_out->push_back(file.path);
        continue;
      }
      // The old entry goes in either case, and a new one is added only for a file that isn't
      // lightweight. The index is saved per file, ahead of placing that file.
      index->evicted.erase(*path);
      if (!lightweight(file)) index->evicted.insert_or_assign(*path, file);
      if (auto ok = standins::save(drive, *index); !ok) return ok;
    }
    if (!real->has_parent_path()) return fail(cloud_store::problem(cloud_store::kInvalidFolder));
    if (auto ok = files::create_folders(real->parent_path()); !ok) return ok;
    auto staged = cloud_store::restore_path(staging_folder, file.path);
    if (!staged) return fail(staged.error());
    if (file.path == kRemovedRecord) {
      if (auto ok = install_removed(drive, *staged, *real, file, appended); !ok) return ok;
      continue;
    }
    if (file.path == kActivityRecord) {
      if (auto ok = install_activity(*staged, *real, file, appended); !ok) return ok;
      continue;
    }
    // Built beside the destination so that the final rename stays within one folder; the real path
    // is not touched until the bytes are all written.
    auto out = cloud_store::TemporaryFile::beside(real->parent_path());
    if (!out) return fail(out.error());
    if (auto ok = copy_into(*staged, *out); !ok) return ok;
    if (auto ok = out->finish(file.modified); !ok) return ok;
    if (auto ok = out->place(*real); !ok) return ok;
  }

  // This has to follow the loop, since the loop may have installed another list of removed items.
  if (auto ok = preserve_removals(drive, result, *earlier); !ok) return ok;
  auto after = drive.config();
  if (!after) return fail(after.error());
  // The settings file may itself have been among the installed files. If the local parts came
  // through unchanged, no edit is made.
  if (local_settings(*after) == kept) return {};
  // Another computer's settings never change where this computer keeps the drive, what it
  // links or reads in place, or whether it is reachable from the web.
  return drive.edit_config([&](config::Config& now) -> Status {
    apply_local_settings(now, kept);
    return {};
  });
}

Status preserve_removals(const Drive& drive, const cloud_store::Manifest& manifest, const std::vector<VPath>& earlier) {
  std::vector<VPath> paths = earlier;
  std::set<std::string_view> present;
  for (const auto& file : manifest.files) present.insert(file.path);
  // The manifest can hold changes for a path that no file has any more. With changes to a.txt and
  // b.txt but only b.txt among the files, a.txt is marked.
  for (const auto& [path, changes] : manifest.changes) {
    if (is_private_key(path) || present.contains(path)) continue;
    auto parsed = vpath::parse(path);
    if (!parsed) return fail(parsed.error());
    paths.push_back(std::move(*parsed));
  }
  return removed::mark_all(drive, paths);
}

Status require_originals(const Drive& drive) {
  if (auto ok = standins::check_paths(drive); !ok) return ok;
  for (const auto& item : disk::Walk(drive.disk(), VPath{})) {
    if (!item.metadata.is_file()) continue;
    auto stand_in = standins::record(drive, item.path);
    if (!stand_in) return fail(stand_in.error());
    if (*stand_in) return fail(cloud_store::problem(kDownloadOriginals));
  }
  return {};
}

Result<filing::Report> rebuild_text(const Drive& drive) {
  filing::Report report;
  // The report is handed back only when the whole refresh succeeds; a failure returns the error
  // alone.
  if (auto ok = filing::refresh_texts(drive, report); !ok) return fail(ok.error());
  return report;
}

}  // namespace pemrik_core::cloud
