/*
 * Lists what a drive's copy holds, turns that listing into a manifest of sealed pieces, and writes
 * incoming files into a staging folder. `included` yields the sorted rows that both
 * `take_snapshot` and `still_local` work from, so the two agree on what belongs to a copy.
 * `take_snapshot` loads one `Uploader` first, then lets worker threads read rows and share its
 * tables, while the calling thread reports progress. `still_local` lists the drive again and
 * compares it with a snapshot's files. `stage_changes` goes the other way, fetching from the store
 * what differs from the local files and merging several versions through `combine_versions`.
 */
#include "pemrik_core/cloud/snapshot.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/parallel.hpp"
#include "pemrik_core/cloud_store/records.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

// The trailing slash matters: a vault file named `.pemrik-notes` does not count as private.
constexpr std::string_view kPrivatePrefix = ".pemrik/";

bool same_pieces(const cloud_store::SavedFile& a, const cloud_store::SavedFile& b) {
  return a.hash == b.hash && a.size == b.size && a.objects == b.objects;
}

// The known entry agrees with an Object in name and size, and in hash when it has one.
bool agrees(const cloud_store::Object& known, const cloud_store::Object& other) {
  // The order of the arguments matters. An empty hash is forgiven in `known` only; when `known`
  // has a hash and `other` has none, they disagree.
  return known.key == other.key && known.size == other.size && (known.hash.empty() || known.hash == other.hash);
}

// How much of the activity log is whole lines within its first `length` bytes.
Result<std::uint64_t> whole_lines(int fd, std::uint64_t length) {
  // Searches backwards in windows of 64 KiB for the last newline. With a length of 100000 the
  // first window covers bytes 34464 to 99999; if it has no newline, the next covers 0 to 34463. A
  // newline at offset 99990 gives 99991, since the newline itself counts. A log without any
  // newline gives 0.
  std::string buffer(64 * 1024, '\0');
  std::uint64_t end = length;
  while (end > 0) {
    const std::uint64_t start = end > buffer.size() ? end - buffer.size() : 0;
    const auto count = static_cast<std::size_t>(end - start);
    std::size_t got = 0;
    while (got < count) {
      // `pread` leaves the descriptor's offset alone, so the sequential reads `take` does
      // afterwards still start where the open left it.
      const ssize_t n = ::pread(fd, buffer.data() + got, count - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(Error::from_errno(errno));
      // The file ended before the listed length, so it was cut short after the listing.
      if (n == 0) return fail(cloud_store::problem(kChangedWhileCopying));
      got += static_cast<std::size_t>(n);
    }
    const auto at = std::string_view(buffer.data(), count).rfind('\n');
    if (at != std::string_view::npos) return start + at + 1;
    end = start;
  }
  return 0;
}

// The SHA-256 of the first `length` bytes of an open file, or none when it is shorter.
Result<std::optional<std::string>> prefix_id(const files::Descriptor& in, std::uint64_t length) {
  hash::Sha256 digest;
  cloud_store::Bytes piece;
  std::uint64_t done = 0;
  while (done < length) {
    if (auto ok = cloud_store::read_chunk(in.get(), piece, static_cast<std::size_t>(std::min<std::uint64_t>(cloud_store::kPieceSize, length - done)));
        !ok)
      return fail(ok.error());
    // The end of the file came before `length`. That is an answer, not an error, and the caller
    // treats it as a change. Short reads are fine, as `done` moves by what was really read.
    if (piece.empty()) return std::optional<std::string>{};
    digest.update(piece);
    done += piece.size();
  }
  return std::optional<std::string>(digest.hex());
}

std::string utc_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = text;
  // A whole second gets no fraction. The check also ensures that the trimming below stops at a
  // digit other than 0: 120000000 ns becomes `.12`, and 5000 ns becomes `.000005`, where the
  // padding to nine digits keeps the leading zeros.
  if (now.tv_nsec != 0) {
    std::snprintf(text, sizeof text, ".%09ld", now.tv_nsec);
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out + "+00:00";
}

// Uploads a file's pieces as the snapshot finds them missing from the store. Several files
// are read at once: naming, hashing and sealing run in parallel, the tables are taken one at a
// time, and so are the calls of a store that is not `concurrent`.
class Uploader {
public:
  // Only references are kept, so the store and both keys must outlive the uploader and every
  // thread that uses it.
  Uploader(cloud_store::ObjectStore& store, const cloud_store::Key& sealing, const cloud_store::Key& naming) : store_(store), sealing_(sealing), naming_(naming) {}

  // Fills the tables without taking `tables_lock_`, so it has to finish before any thread calls
  // `piece` or `holds`.
  Status load(const std::optional<cloud_store::Manifest>& previous) {
    if (previous) {
      for (const auto& file : previous->files)
        for (const auto& piece : file.objects) reuse_.insert_or_assign(piece.key, piece);
    }
    // A version 3 manifest stands in for the listing, so the store is not listed. Its silence
    // about a piece proves nothing about the store, though, and `from_manifest_` makes `piece` ask
    // the store before it uploads.
    if (previous && previous->version == 3) {
      known_ = reuse_;
      from_manifest_ = true;
      return {};
    }
    auto listed = store_.inventory("");
    if (!listed) return fail(listed.error());
    for (const auto& object : *listed) known_.insert_or_assign(object.key, object);
    listed_ = std::move(*listed);
    return {};
  }
  // The store's listing `load` took, if it took one.
  std::optional<std::vector<cloud_store::Object>> take_listing() { return std::move(listed_); }

  // The Object that holds this piece in the store, uploading it when needed.
  Result<cloud_store::Object> piece(std::string_view plain) {
    // The name depends on the naming key and the content alone, so equal pieces, in one file or in
    // several, meet at the same table entry.
    const std::string name = cloud_store::content_name(naming_, plain);
    std::optional<cloud_store::Object> known;
    {
      // Held for the lookups only. Store calls and sealing happen after the lock is released, so
      // one slow piece does not hold up the other workers.
      std::lock_guard held(tables_lock_);
      auto reused = reuse_.find(name);
      auto listed = known_.find(name);
      // The previous copy's record and the known objects agree, so the piece is settled without a
      // call to the store.
      if (reused != reuse_.end() && listed != known_.end() && agrees(listed->second, reused->second))
        return remember_locked(reused->second);
      // `known_` does not learn of uploads, so a piece this run uploaded or checked is found here
      // when the same content comes up again.
      if (auto earlier = taken_.find(name); earlier != taken_.end()) return earlier->second;
      if (listed != known_.end()) known = listed->second;
    }
    // After a real listing, a missing name means the store lacked the piece, so it is uploaded at
    // once. After a manifest the name may still exist, and the fetch below finds out.
    if (!known && !from_manifest_) return upload(name, plain);
    Result<cloud_store::Bytes> fetched = [&] {
      const auto held = turn();
      return store_.get(name);
    }();
    if (!fetched) {
      // Not found leads to an upload only for a name no table knew. A known object that cannot be
      // fetched ends the snapshot with the store's error.
      if (!known && fetched.error().is<error::NotFound>()) return upload(name, plain);
      return fail(fetched.error());
    }
    const cloud_store::Object found = cloud_store::object(name, *fetched);
    // An object that no longer has the size or hash it is known by is written again under the same
    // name.
    if (known && !agrees(*known, found)) return upload(name, plain);
    // The fetched object is reused only when it opens with the sealing key to exactly these bytes.
    // Failing to open is not an error here; it leads to a new upload.
    auto opened = open(sealing_, name, *fetched);
    if (!opened || *opened != plain) return upload(name, plain);
    return remember(found);
  }

  // Whether a piece the previous copy records may be taken as it is: the store holds it as
  // recorded, as far as the known-object table tells.
  bool holds(const cloud_store::Object& recorded) {
    // Answers from the tables without calling the store. A piece that passes also enters `taken_`,
    // so a later file with the same content gets this record from `piece`.
    std::lock_guard held(tables_lock_);
    auto listed = known_.find(recorded.key);
    if (listed == known_.end() || !agrees(listed->second, recorded)) return false;
    remember_locked(recorded);
    return true;
  }

private:
  // A store that takes calls from several threads is called at once; any other in turns.
  std::unique_lock<std::mutex> turn() {
    // For a concurrent store the returned lock owns nothing, and callers need not tell the cases
    // apart. The result must be kept in a variable for as long as the store call lasts, or calls
    // to other stores would overlap.
    if (store_.concurrent()) return std::unique_lock<std::mutex>(store_lock_, std::defer_lock);
    return std::unique_lock<std::mutex>(store_lock_);
  }
  Result<cloud_store::Object> upload(const std::string& name, std::string_view plain) {
    // Sealing comes before the store's turn is taken, so it runs in parallel even when the store's
    // calls do not.
    auto sealed = cloud_store::seal_content(sealing_, name, plain);
    if (!sealed) return fail(sealed.error());
    cloud_store::Object made = cloud_store::object(name, *sealed);
    {
      const auto held = turn();
      // The tables are updated only after this succeeds, so a failed upload is not handed to
      // another file as a stored piece.
      if (auto ok = store_.put_verified(name, *sealed); !ok) return fail(ok.error());
    }
    return remember(std::move(made));
  }
  cloud_store::Object remember(cloud_store::Object made) {
    std::lock_guard held(tables_lock_);
    return remember_locked(std::move(made));
  }
  // The caller must already hold `tables_lock_`. The mutex is not recursive, so code inside a
  // locked section has to call this and not `remember`.
  cloud_store::Object remember_locked(cloud_store::Object made) {
    reuse_.insert_or_assign(made.key, made);
    taken_.insert_or_assign(made.key, made);
    return made;
  }

  cloud_store::ObjectStore& store_;
  const cloud_store::Key& sealing_;
  const cloud_store::Key& naming_;
  // Guards the three maps once the workers run. It is separate from `store_lock_`, so a lookup
  // does not wait for another worker's store call.
  std::mutex tables_lock_;
  std::mutex store_lock_;
  // Pieces the previous manifest records, joined by each piece this run settles.
  std::map<std::string, cloud_store::Object, std::less<>> reuse_;
  // What the store is taken to hold, from its listing or from a version 3 manifest. It stays as
  // `load` left it.
  std::map<std::string, cloud_store::Object, std::less<>> known_;
  // Pieces settled during this run, whether reused, checked or uploaded.
  std::map<std::string, cloud_store::Object, std::less<>> taken_;
  bool from_manifest_ = false;
  std::optional<std::vector<cloud_store::Object>> listed_;
};

// A line that is not JSON, not an object, or has no readable `at` text gives none. Parsing runs
// with exceptions off, so a broken line does not stop the merging of a log.
std::optional<__int128> line_instant(std::string_view line) {
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto at = value.find("at");
  if (at == value.end() || !at->is_string()) return std::nullopt;
  return activity::parse_rfc3339(at->get_ref<const std::string&>());
}

}  // namespace

Status add_internal(const fs::path& drive_folder, std::string_view relative, std::vector<Row>& rows) {
  auto parsed = vpath::parse(relative);
  if (!parsed) return fail(parsed.error());
  const fs::path real = vpath::to_os(*parsed, drive_folder / ".pemrik");
  // Links are refused before the status is read, so the status is not taken through a link that
  // leads elsewhere.
  if (auto ok = cloud_store::no_links(drive_folder, real); !ok) return ok;
  auto metadata = disk::Metadata::of(real);
  // `errno` must be read directly after the failed call. A missing file, or a missing folder on
  // its way, adds no row and counts as success; other failures end the listing.
  if (!metadata) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fail(Error::from_errno(errno));
  }
  if (!metadata->is_file()) return fail(cloud_store::problem(kPrivateNotRegular));
  rows.push_back(Row{std::string(kPrivatePrefix) + std::string(relative), real, *metadata});
  return {};
}

Result<std::vector<Row>> included(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  std::vector<Row> rows;
  for (const auto& item : disk::Walk(drive.disk(), VPath{})) {
    // Drops the leading slash: `/a/b.txt` is recorded as `a/b.txt`.
    const std::string key = item.path.str().substr(1);
    if (item.metadata.is_folder()) {
      // Called for its error alone; the names themselves are not used. The drive's root gets the
      // same check after the walk.
      if (auto ok = cloud_store::folder_names(item.real); !ok) return fail(ok.error());
      rows.push_back(Row{key, item.real, item.metadata});
      continue;
    }
    const fs::path text = drive.text_path(item.path);
    if (auto ok = cloud_store::no_links(drive.root(), text); !ok) return fail(ok.error());
    if (auto metadata = disk::Metadata::of(text)) {
      if (!metadata->is_file()) return fail(cloud_store::problem(kTextNotRegular));
      // The path keeps its slash here, so the saved text of `/a/b.txt` is recorded as
      // `.pemrik/text/a/b.txt.txt`. A file without saved text gets just its own row.
      rows.push_back(Row{".pemrik/text" + item.path.str() + ".txt", text, *metadata});
    }
    rows.push_back(Row{key, item.real, item.metadata});
  }
  if (auto ok = cloud_store::folder_names(drive.root()); !ok) return fail(ok.error());
  for (std::string_view name :
       {"index/photos.sqlite", "index/faces.sqlite", "config.toml", "removed.json", "activity.jsonl", "modes.json"})
    if (auto ok = add_internal(drive.root(), name, rows); !ok) return fail(ok.error());
  // Only the direct entries of these folders are taken. A folder among them ends the listing,
  // since `add_internal` accepts regular files only.
  for (std::string_view folder_name : {"chats", "state", "previews"}) {
    const fs::path folder = drive.program_folder() / std::string(folder_name);
    if (auto ok = cloud_store::no_links(drive.root(), folder); !ok) return fail(ok.error());
    if (!disk::Metadata::of(folder)) continue;
    auto names = cloud_store::folder_names(folder);
    if (!names) return fail(names.error());
    const VPath base = *vpath::parse(folder_name);
    for (const auto& name : *names) {
      // A name that repair would alter is refused, because the record's key could no longer lead
      // back to the file on disk.
      if (unicode::valid_utf8(name) != name) return fail(cloud_store::problem(kUnreadableName));
      const std::string_view view = name;
      // Lock files, unfinished writes and the text version marker stay out of the copy, so
      // `a.json.tmp` gets no row.
      if (view == "text-version" || view.ends_with(".lock") || view.ends_with(".tmp")) continue;
      auto joined = vpath::join(base, name);
      if (!joined) return fail(joined.error());
      if (auto ok = add_internal(drive.root(), std::string(folder_name) + "/" + name, rows); !ok)
        return fail(ok.error());
    }
  }
  // The manifest takes over this order, so the same set of files is listed the same way however
  // the walk came across them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return rows;
}

bool lightweight(const cloud_store::SavedFile& file) {
  if (file.directory || file.text || std::string_view(file.path).starts_with(kPrivatePrefix)) return true;
  const auto slash = file.path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(file.path) : std::string_view(file.path).substr(slash + 1);
  return extract::classify_name(name) == extract::FileKind::PlainText;
}

Result<Snapshot> take_snapshot(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master,
                               const std::optional<cloud_store::Manifest>& previous, const cloud_store::ProgressSink& progress) {
  // Naming and sealing use separate keys, both derived from the master key, so the same master key
  // leads to the same piece names on each run.
  auto naming = cloud_store::derive_key(master, cloud_store::kNamingLabel);
  if (!naming) return fail(naming.error());
  auto sealing = cloud_store::derive_key(master, cloud_store::kSealingLabel);
  if (!sealing) return fail(sealing.error());
  Uploader uploader(store, *sealing, *naming);
  if (auto ok = uploader.load(previous); !ok) return fail(ok.error());
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  // A file changed at or after this moment is too fresh for its status to vouch for its content,
  // because a further write could leave the same timestamp. Such a file is read, and its status is
  // not saved. The clock is read before the listing, so a change made during the run counts as
  // fresh too.
  const std::int64_t settled_before = static_cast<std::int64_t>(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec - kSettledNs;
  const std::string key_text = statuses_key(*naming);
  // The last copy's record of a file, for files whose status says they are as read then.
  const auto seen = read_statuses(drive, key_text);
  // The keys and pointers refer into `previous`, which must stay unchanged during the call. The
  // map stays empty without a status record or with a manifest older than version 2, and then each
  // file is read.
  std::map<std::string_view, const cloud_store::SavedFile*> earlier;
  if (seen && previous && previous->version >= 2)
    for (const auto& file : previous->files) earlier.emplace(file.path, &file);

  auto rows = included(drive);
  if (!rows) return fail(rows.error());
  cloud_store::Progress total;
  for (const auto& row : *rows) {
    if (!row.metadata.is_file()) continue;
    ++total.files_total;
    total.bytes_total += row.metadata.size;
  }

  // Progress is counted by the readers and reported from this thread.
  std::mutex counting;
  std::condition_variable moved;
  cloud_store::Progress done = total;
  // Starts true so that the first report, with the totals and nothing done yet, goes out without
  // waiting for a worker.
  bool news = true;
  // Called by the workers. Several calls before the reporting thread wakes merge into one report,
  // as it reads the running totals and not single steps.
  auto count = [&](std::uint64_t bytes, std::uint64_t files) {
    std::lock_guard held(counting);
    done.bytes_done += bytes;
    done.files_done += files;
    news = true;
    moved.notify_one();
  };

  Snapshot out;
  out.manifest.version = 2;
  out.statuses.key = key_text;
  // One slot for each row. A worker writes only the slot of its own index, so no lock is needed
  // and the manifest keeps the rows' order whichever file finishes first.
  std::vector<std::optional<cloud_store::SavedFile>> files(rows->size());
  std::mutex records_lock;
  // One buffer for each worker, reused from row to row. Two workers must not share one, since a
  // piece is still in use while it is hashed and sealed.
  std::vector<cloud_store::Bytes> buffers(cloud_store::kWorkers);

  // One row of the listing into its record; what the row's file is, as it was read.
  auto take = [&](std::size_t index, cloud_store::Bytes& piece, const std::atomic<bool>& stop) -> Result<cloud_store::SavedFile> {
    const Row& row = (*rows)[index];
    // Checked again although `included` did so, since time has passed between the listing and this
    // row's turn.
    if (auto ok = cloud_store::no_links(drive.root(), row.real); !ok) return fail(ok.error());
    const bool hidden = std::string_view(row.key).starts_with(kPrivatePrefix);
    // A folder has a fixed size and hash, so two records of the same folder compare equal in
    // `stage_changes`. Folders are not in the progress totals and are not counted here.
    if (row.metadata.is_folder()) return cloud_store::SavedFile{row.key, 0, row.metadata.modified_seconds, hash::sha256_hex(""), true, {}, false};
    if (!hidden) {
      auto path = vpath::parse(row.key);
      if (!path) return fail(path.error());
      auto stand_in = standins::record(drive, *path);
      if (!stand_in) return fail(stand_in.error());
      if (*stand_in) {
        if (!previous) return fail(cloud_store::problem(kRestoreOriginal));
        const bool held = previous->version == 3 ||
                          std::any_of(previous->files.begin(), previous->files.end(),
                                      [&](const cloud_store::SavedFile& file) { return same_pieces(file, **stand_in); });
        if (!held) return fail(cloud_store::problem(kRestoreOriginal));
        cloud_store::SavedFile kept = std::move(**stand_in);
        // The record may carry the path from before a move; the manifest needs the present one.
        kept.path = row.key;
        count(0, 1);
        return kept;
      }
    }
    const bool activity = row.key == kActivityRecord;
    const bool removed = row.key == kRemovedRecord;
    // The records others append to are always read: their content goes into the result.
    if (!activity && !removed && !earlier.empty()) {
      const FileStatus now = status_of(row.metadata);
      const auto known = seen->files.find(row.key);
      const auto recorded = earlier.find(row.key);
      if (known != seen->files.end() && recorded != earlier.end() && same_status(known->second, now) &&
          known->second.changed_ns < settled_before) {
        const cloud_store::SavedFile& last = *recorded->second;
        // Three sources have to agree before a file goes unread: the status on disk, the saved
        // status with its hash, and the previous manifest. `holds` is asked last, and the first
        // piece it does not confirm sends the file to be read in full.
        const bool same = !last.directory && last.hash == known->second.hash && last.size == row.metadata.size &&
                          last.modified == row.metadata.modified_seconds &&
                          std::all_of(last.objects.begin(), last.objects.end(),
                                      [&](const cloud_store::Object& piece) { return uploader.holds(piece); });
        if (same) {
          {
            // The status is carried over, or the next snapshot would have to read this unchanged
            // file again.
            std::lock_guard held(records_lock);
            out.statuses.files.insert_or_assign(row.key, known->second);
          }
          // The unread bytes count as done, because the total included them.
          count(row.metadata.size, 1);
          return last;
        }
      }
    }
    // The file is opened from the drive's root: a link swapped in since the listing is not
    // followed, and what was opened is what is checked below.
    auto opened = cloud_store::open_inside(drive.root(), row.real);
    if (!opened) return fail(opened.error());
    const files::Descriptor in = std::move(*opened);
    // The activity log grows while AI apps call: its whole lines up to the listed length go
    // up now, the rest on the next pass.
    std::optional<std::uint64_t> limit;
    if (activity) {
      auto length = whole_lines(in.get(), row.metadata.size);
      if (!length) return fail(length.error());
      limit = *length;
    }
    cloud_store::SavedFile file{row.key, 0, row.metadata.modified_seconds, {}, false, {}, false};
    hash::Sha256 digest;
    std::string removed_text;
    for (;;) {
      if (stop) return fail(cloud_store::problem(kChangedWhileCopying));  // another row failed: this one is not used
      std::size_t want = cloud_store::kPieceSize;
      // Keeps the last piece from running past the final whole line. With a limit of 10 bytes and
      // 10 already taken, `want` is 0 and the loop ends.
      if (limit) want = static_cast<std::size_t>(std::min<std::uint64_t>(cloud_store::kPieceSize, *limit - file.size));
      if (want == 0) break;
      if (auto ok = cloud_store::read_chunk(in.get(), piece, want); !ok) return fail(ok.error());
      if (piece.empty()) break;
      // The file's hash covers its plain bytes in order across all pieces, which is what
      // `still_local` computes again from disk.
      digest.update(piece);
      if (removed) removed_text += piece;
      auto held = uploader.piece(piece);
      if (!held) return fail(held.error());
      file.objects.push_back(std::move(*held));
      file.size += piece.size();
      count(piece.size(), 0);
      // Fewer bytes than asked for are taken as the end of the file. If that is wrong, the size
      // check below catches it.
      if (piece.size() < want) break;
    }
    // Asks the open descriptor, not the path, so the answer is about the very file that was read.
    // The inode then ties it to the file that was listed.
    struct stat after {};
    if (::fstat(in.get(), &after) != 0) return fail(Error::from_errno(errno));
    const auto size = static_cast<std::uint64_t>(after.st_size);
    // The activity log may grow but not shrink. Say it was listed at 500 bytes with whole lines up
    // to 480: a present size of 650 passes if exactly 480 were read, while 400 fails. Other files
    // must keep their size and modified time to the nanosecond, and must have been read to the
    // listed size.
    const bool changed =
        static_cast<std::uint64_t>(after.st_ino) != row.metadata.inode ||
        (activity ? (size < row.metadata.size || file.size != *limit)
                  : (size != row.metadata.size || after.st_mtim.tv_sec != row.metadata.modified_seconds ||
                     after.st_mtim.tv_nsec != row.metadata.modified_nanos || file.size != row.metadata.size));
    if (changed) return fail(cloud_store::problem(kChangedWhileCopying));
    file.hash = digest.hex();
    file.text = extract::is_text(row.real, in.get());
    {
      std::lock_guard held(records_lock);
      if (activity) out.records.activity_length = limit;
      if (removed) out.records.removed = std::move(removed_text);
      FileStatus read = status_of(disk::Metadata::from(after), file.hash);
      // Saved from the status taken after the reading, and only for a settled file. The two
      // appended records are left out, as they are read each time.
      if (!activity && !removed && read.changed_ns < settled_before) out.statuses.files.insert_or_assign(row.key, std::move(read));
    }
    count(0, 1);
    return file;
  };
  // Written by the reader thread without a lock, so it may be looked at only after the join.
  Status read = Status{};
  bool finished = false;
  std::thread readers([&] {
    read = parallel::for_each_at_once(rows->size(), cloud_store::kWorkers, [&](std::size_t index, unsigned worker, const std::atomic<bool>& stop) -> Status {
      auto file = take(index, buffers[worker], stop);
      if (!file) return fail(file.error());
      files[index] = std::move(*file);
      return {};
    });
    // Reached on failure as well as on success, so the reporting loop below always gets its signal
    // to end.
    std::lock_guard held(counting);
    finished = true;
    moved.notify_one();
  });
  for (;;) {
    std::unique_lock held(counting);
    // The condition is tested before sleeping too, so a notice sent before this thread waits is
    // not lost.
    moved.wait(held, [&] { return news || finished; });
    // Read under the same lock as the counts. Once it is true no worker counts any more, so the
    // last report carries the final numbers.
    const bool last = finished;
    const cloud_store::Progress now = done;
    news = false;
    // Released before the callback, so a slow progress display does not stall workers that want to
    // count.
    held.unlock();
    if (progress) progress(now);
    if (last) break;
  }
  readers.join();
  if (!read) return fail(read.error());

  out.listed = uploader.take_listing();
  out.manifest.files.reserve(files.size());
  // After a run without errors each slot is filled, which is why the value is taken without a
  // test. A failed run has returned above.
  for (auto& file : files) out.manifest.files.push_back(std::move(*file));
  out.manifest.synced = utc_now();
  return out;
}

Result<cloud_store::Manifest> snapshot(const Drive& drive, cloud_store::ObjectStore& store, const cloud_store::Key& master,
                          const std::optional<cloud_store::Manifest>& previous, const cloud_store::ProgressSink& progress) {
  // For callers that need the manifest alone: the statuses, the appended records and the listing
  // are dropped.
  auto taken = take_snapshot(drive, store, master, previous, progress);
  if (!taken) return fail(taken.error());
  return std::move(taken->manifest);
}

Result<cloud_store::TemporaryFolder> staging(const fs::path& given) {
  auto target = drive::real_root(given);
  if (!target) return fail(target.error());
  if (auto ok = cloud_store::empty(*target); !ok) return fail(ok.error());
  const fs::path parent = target->parent_path();
  // A path such as `/` is its own parent, so there is no place beside it for the temporary folder.
  if (parent.empty() || parent == *target) return fail(cloud_store::problem(kChooseDriveFolder));
  return cloud_store::TemporaryFolder::inside(parent);
}

Status still_local(const Drive& drive, const std::vector<cloud_store::SavedFile>& files, const Statuses* read) {
  auto rows = included(drive);
  if (!rows) return fail(rows.error());
  const auto changed = [] { return fail(cloud_store::problem(kChangedWhileSyncing)); };
  std::map<std::string_view, const cloud_store::SavedFile*> by_path;
  for (const auto& file : files) by_path.emplace(file.path, &file);
  // An activity log begun since the snapshot goes up on the next pass.
  if (!by_path.contains(kActivityRecord))
    std::erase_if(*rows, [](const Row& row) { return row.key == kActivityRecord; });
  // Equal counts, together with each row being found below, show that nothing was added or
  // removed. With 3 files recorded, one deleted and one new still make 3 rows, but the new one has
  // no record.
  if (rows->size() != files.size()) return changed();
  // Every row is found first; then the contents, the slow part, are compared at once.
  std::vector<const cloud_store::SavedFile*> matched;
  // Kept in step with the rows, so the same index gives a row and its record in the parallel part.
  matched.reserve(rows->size());
  for (const auto& row : *rows) {
    const auto found = by_path.find(row.key);
    if (found == by_path.end()) return changed();
    matched.push_back(found->second);
  }
  return parallel::for_each_at_once(rows->size(), cloud_store::kWorkers, [&](std::size_t index, unsigned, const std::atomic<bool>&) -> Status {
    const Row& row = (*rows)[index];
    const cloud_store::SavedFile& file = *matched[index];
    if (row.metadata.is_folder()) {
      if (!file.directory) return changed();
      return {};
    }
    if (file.directory) return changed();
    if (!std::string_view(row.key).starts_with(kPrivatePrefix)) {
      auto path = vpath::parse(row.key);
      if (!path) return fail(path.error());
      auto stand_in = standins::record(drive, *path);
      if (!stand_in) return fail(stand_in.error());
      if (*stand_in) {
        if ((*stand_in)->directory != file.directory || (*stand_in)->hash != file.hash || (*stand_in)->size != file.size)
          return changed();
        return {};
      }
    }
    if (row.key == kActivityRecord) {
      // Lines appended since the snapshot leave what it took as it was.
      if (row.metadata.size < file.size) return changed();
      auto in = cloud_store::open_inside(drive.root(), row.real);
      if (!in) return fail(in.error());
      // Only the part the snapshot took is hashed: if it took 480 bytes of a log that now has 650,
      // the other 170 are ignored.
      auto id = prefix_id(*in, file.size);
      if (!id) return fail(id.error());
      if (!*id || **id != file.hash) return changed();
      return {};
    }
    if (row.metadata.size != file.size) return changed();
    // The snapshot read it with this status, and any write since would have changed it.
    if (read)
      if (const auto seen = read->files.find(row.key);
          seen != read->files.end() && same_status(seen->second, status_of(row.metadata)))
        return seen->second.hash == file.hash ? Status{} : changed();
    auto in = cloud_store::open_inside(drive.root(), row.real);
    if (!in) return fail(in.error());
    auto id = hash::file_sha256(in->get());
    if (!id) return fail(id.error());
    if (*id != file.hash) return changed();
    return {};
  });
}

Result<std::string> combine_versions(std::string_view path, const std::vector<std::string>& versions) {
  if (path.ends_with("removed.json")) {
    // The result is the sorted union: `["a","b"]` and `["b","c"]` give `["a","b","c"]`. An item
    // missing from one version therefore stays if another version has it.
    std::set<std::string> entries;
    for (const auto& version : versions) {
      auto value = strict_json::parse(version);
      if (!value) return fail(cloud_store::json_error(value.error()));
      if (!value->is_array()) return fail(cloud_store::json_error("the removed items are not a list"));
      for (const auto& item : *value) {
        if (!item.is_string()) return fail(cloud_store::json_error("the removed items are not a list of texts"));
        entries.insert(item.get<std::string>());
      }
    }
    return nlohmann::json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // Entries carry local time with an offset, so lines from computers in other time zones are
  // ordered by the instant they name, then by their text.
  std::set<std::string> lines;
  for (const auto& version : versions) {
    if (unicode::valid_utf8(version) != version) return fail(cloud_store::json_error("the activity log is not UTF-8"));
    std::string_view rest = version;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // A last line without a newline is still taken. The carriage return is cut below, so the
      // same entry with either line ending counts once.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.empty()) lines.emplace(line);
    }
  }
  // Points at the texts in `lines`, whose elements stay in place, so sorting moves pointers and
  // copies no text.
  std::vector<std::tuple<bool, __int128, const std::string*>> order;
  order.reserve(lines.size());
  for (const auto& line : lines) {
    const auto instant = line_instant(line);
    order.emplace_back(instant.has_value(), instant.value_or(0), &line);
  }
  // Lines without a readable instant come first, ordered by text. Among the others, 10:00 at
  // +02:00 names 08:00 UTC and goes before 09:00 at +00:00, although its text sorts after. The
  // final comparison by text makes the outcome independent of the order of the versions.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return *std::get<2>(a) < *std::get<2>(b);
  });
  std::string out;
  for (const auto& entry : order) {
    out += *std::get<2>(entry);
    out += '\n';
  }
  return out;
}

Status stage_changes(cloud_store::ObjectStore& store, const cloud_store::Key& master, const cloud_store::Manifest& result,
                     const std::optional<std::vector<cloud_store::SavedFile>>& local, const fs::path& staging_folder,
                     const cloud_store::ProgressSink& progress) {
  auto key = cloud_store::content_key(master, result.version);
  if (!key) return fail(key.error());
  // Without a local snapshot the map stays empty, so each file of the result counts as different.
  std::map<std::string_view, const cloud_store::SavedFile*> here;
  if (local)
    for (const auto& file : *local) here.emplace(file.path, &file);

  // `file` points into `result.files`, so the result must stay unchanged until staging ends.
  struct Staged {
    const cloud_store::SavedFile* file;
    std::vector<cloud_store::SavedFile> versions;
  };
  std::vector<Staged> wanted;
  cloud_store::Progress done;
  for (const auto& file : result.files) {
    auto versions = cloud_store::record_versions(result, file);
    const auto found = here.find(file.path);
    const bool differs = found == here.end() || found->second->directory != file.directory ||
                         found->second->hash != file.hash || found->second->size != file.size;
    // A file equal to the local one is skipped unless it has several versions. Those must be
    // merged and written even when the recorded one matches what is here.
    if (!differs && versions.size() <= 1) continue;
    if (!file.directory) {
      ++done.files_total;
      // Only files whose content is fetched add bytes; an original that stays in the cloud counts
      // as a file of no bytes.
      if (lightweight(file))
        for (const auto& version : versions) done.bytes_total += version.size;
    }
    wanted.push_back(Staged{&file, std::move(versions)});
  }
  // Every path is checked before any byte is written.
  for (const auto& staged : wanted)
    if (auto ok = cloud_store::check_copy_path(staged.file->path); !ok) return ok;
  auto report = [&] {
    if (progress) progress(done);
  };
  report();

  for (const auto& [file, versions] : wanted) {
    auto target = cloud_store::restore_path(staging_folder, file->path);
    if (!target) return fail(target.error());
    if (file->directory) {
      if (auto ok = files::create_folders(*target); !ok) return ok;
      continue;
    }
    if (!target->has_parent_path()) return fail(cloud_store::problem(cloud_store::kInvalidFolder));
    if (auto ok = files::create_folders(target->parent_path()); !ok) return ok;
    auto out = cloud_store::TemporaryFile::create_new(*target);
    if (!out) return fail(out.error());
    if (versions.size() > 1) {
      // Merging needs all texts at once, so each version is held whole in memory, unlike the
      // single light file below, which is written piece by piece.
      std::vector<std::string> texts;
      for (const auto& version : versions) {
        std::string text;
        auto ok = cloud_store::fetch_pieces(store, *key, version, kCopyDamaged, kFileIncomplete, [&](std::string_view plain) -> Status {
          text += plain;
          return {};
        });
        if (!ok) return ok;
        done.bytes_done += version.size;
        texts.push_back(std::move(text));
      }
      auto combined = combine_versions(file->path, texts);
      if (!combined) return fail(combined.error());
      if (auto ok = out->write(*combined); !ok) return ok;
    } else if (lightweight(*file)) {
      auto ok = cloud_store::fetch_pieces(store, *key, *file, kCopyDamaged, kFileIncomplete, [&](std::string_view plain) -> Status {
        if (auto wrote = out->write(plain); !wrote) return wrote;
        done.bytes_done += plain.size();
        report();
        return {};
      });
      if (!ok) return ok;
    }
    // Reached only when everything meant for this file was written, as each failure above returns
    // first. An original that took neither branch arrives here empty, but still gets its recorded
    // modified time.
    if (auto ok = out->finish(file->modified); !ok) return ok;
    if (auto ok = out->keep(); !ok) return ok;
    ++done.files_done;
    report();
  }
  return {};
}

}  // namespace pemrik_core::cloud
