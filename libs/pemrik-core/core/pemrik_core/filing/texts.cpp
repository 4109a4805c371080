#include "pemrik_core/filing/texts.hpp"

#include "pemrik_apple/recognition.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pemrik_core::filing {
namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kTextReadLimit = 64 * kMiB;
constexpr std::uint64_t kTextHead = 64 * 1024;
constexpr std::uint64_t kRecordingLimit = 2048 * kMiB;

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

fs::path text_version_file(const Drive& drive) { return drive.state_dir() / "text-version"; }

constinit std::atomic<OtherIndexes> other_indexes{nullptr};

// Writes a file's kept text stamped with the file's modification time as it was before the
// file was read: the readers take a kept text older than its file for the text of an earlier
// version, so a change made while extracting, or by hand later, is never answered from here.
// Where the time cannot be set the kept text keeps the time of writing, later than the file's.
Status write_kept_text(const Drive& drive, const fs::path& cache, std::string_view text,
                       const struct timespec& file_modified) {
  return write_file(drive, cache, text, file_modified);
}

// Beside where a file's kept text would be, an empty "{name}.none" says the file was read and
// gave no text (a photo without writing, a scanned page, a file too large), stamped like a kept
// text with the file's time: the refresh before an import reads only files never read, and a
// file changed since is read again. A mark that holds a sentence says why the text couldn't be
// made yet (a library that couldn't be loaded, speech recognition not installed): the refresh
// reads that file again, however old the mark.
fs::path no_text_mark(const fs::path& cache) {
  fs::path mark = cache;
  return mark.replace_extension(".none");
}

constexpr std::string_view kNoSpeech =
    "speech recognition isn't installed on this computer (the pocketsphinx and pocketsphinx-en-us packages)";

// Why the file's text couldn't be made now though a later reading may make it, or nothing
// when what the reading gave stands.
std::string waiting_reason(extract::FileKind kind, const extract::Text& text) {
  if (!text) return pemrik_apple::names_missing_library(text.error().sentence) ? text.error().sentence : std::string();
  if (kind == extract::FileKind::Recording && text->empty() && !pemrik_apple::speech_allowed())
    return std::string(kNoSpeech);
  return {};
}

// The sentence of a waiting mark; the mark is small, and one too large to be one is none.
std::string mark_reason(const fs::path& mark) {
  auto text = files::read_whole(mark);
  if (!text || !*text || (*text)->size() > 4096) return {};
  return std::move(**text);
}

// The kinds whose text is kept beside them; plain texts are searched as they are.
bool keeps_text(extract::FileKind kind) {
  using extract::FileKind;
  return kind != FileKind::KnownBinary && kind != FileKind::PlainText && kind != FileKind::Unknown;
}

// The file gave no text: the mark goes in the kept text's place, with the reason when the text
// is only waiting.
Status no_text(const Drive& drive, const fs::path& cache, const struct timespec& file_modified,
               std::string_view waiting = {}) {
  if (auto gone = remove_if_exists(drive, cache); !gone) return gone;
  return write_file(drive, no_text_mark(cache), waiting, file_modified);
}

}  // namespace

void set_other_indexes(OtherIndexes step) { other_indexes.store(step); }

Result<bool> index_text(const Drive& drive, const VPath& path, Report& report) {
  using extract::FileKind;
  auto stand_in = standins::record(drive, path);
  if (!stand_in) return fail(stand_in.error());
  if (*stand_in) return false;
  // Its photo-index row and its faces; a failure never stops a write.
  if (const auto others = other_indexes.load()) others(drive, path, report);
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
    if (auto marked = no_text(drive, cache, file.st_mtim); !marked) return fail(marked.error());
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
    if (auto marked = no_text(drive, cache, file.st_mtim, waiting_reason(kind, text)); !marked)
      return fail(marked.error());
    if (!picture && !recording)
      report.warnings.push_back(text ? fmt::format("{}: no text found (scanned image?)", path.str())
                                     : fmt::format("{}: {}", path.str(), text.error().sentence));
    return false;
  }
  if (auto written = write_kept_text(drive, cache, *text, file.st_mtim); !written) return fail(written.error());
  if (auto gone = remove_if_exists(drive, no_text_mark(cache)); !gone) return fail(gone.error());
  ++report.texts_extracted;
  return true;
}

std::string current_text_version() { return pemrik_apple::speech_allowed() ? "3+speech" : "3"; }

std::optional<std::string> text_waits_for(const Drive& drive, const VPath& path) {
  auto reason = mark_reason(no_text_mark(drive.text_path(path)));
  if (reason.empty()) return std::nullopt;
  return reason;
}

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

// Reads a file already in the drive again; true when it got a new text. The documents whose
// text was extracted count in the report's `texts_extracted`; the file's warnings are left
// out, since nothing new was brought in.
bool read_again(const Drive& drive, const VPath& path, Report& report) {
  Report scratch;
  const auto done = index_text(drive, path, scratch);
  report.texts_extracted += scratch.texts_extracted;
  return done && *done;
}

// Goes over the kept texts and no-text marks: a file changed since its text was made (or it
// was found to have none) is read again, and the text or mark of a file no longer in the drive
// is removed. Gives how many files got a new text. The texts are listed, and removed, from the
// descriptors of their folders.
std::uint64_t refresh_kept_texts(const Drive& drive, Report& report) {
  std::uint64_t count = 0;
  const disk::Root texts(drive.program_folder() / "text");
  std::vector<fs::path> emptied;
  // The reasons that held again this time: a library still missing is tried on one file, not
  // on each of the thousands that wait for it.
  std::set<std::string, std::less<>> still_waiting;
  for (const auto& item : disk::Walk(texts, VPath())) {
    if (!item.metadata.is_file()) continue;
    const std::string_view name = item.path.name();
    const bool mark = name.ends_with(".none") && name.size() > 5;
    if (!mark && (!name.ends_with(".txt") || name.size() == 4)) continue;
    const auto folder = vpath::parent(item.path);
    if (!folder) continue;
    auto path = vpath::join(*folder, name.substr(0, name.size() - (mark ? 5 : 4)));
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
    const std::string waiting = mark && kept.size > 0 ? mark_reason(item.real) : std::string();
    if (!older && (waiting.empty() || still_waiting.contains(waiting))) continue;
    if (read_again(drive, *path, report)) ++count;
    if (!waiting.empty() && mark_reason(item.real) == waiting) still_waiting.insert(waiting);
  }
  // The folders left empty go too, the deepest first (a folder still holding texts stays).
  std::sort(emptied.begin(), emptied.end());
  emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
  for (auto folder = emptied.rbegin(); folder != emptied.rend(); ++folder)
    for (fs::path at = *folder; at != texts.path() && files::remove_beneath(texts.path(), at, true);) at = at.parent_path();
  return count;
}

// Reads every drive file of a kind whose text is kept and that has neither a kept text nor a
// no-text mark: a document copied into the drive by hand, say, which no import wrote. Gives
// how many got a text.
std::uint64_t make_missing_texts(const Drive& drive, Report& report) {
  std::uint64_t count = 0;
  walk::Walk walk(drive, Access::owner(), VPath());
  while (auto item = walk.next()) {
    if (!item->metadata.is_file() || !keeps_text(extract::classify(item->real))) continue;
    const fs::path cache = drive.text_path(item->path);
    struct stat seen {};
    if (::lstat(cache.c_str(), &seen) == 0 || ::lstat(no_text_mark(cache).c_str(), &seen) == 0) continue;
    if (read_again(drive, item->path, report)) ++count;
  }
  return count;
}

}  // namespace

Result<bool> reread_texts(const Drive& drive, Report& report) {
  const auto current = current_text_version();
  std::string stored;
  if (auto text = files::read_whole(text_version_file(drive)); text && *text) stored = std::string(unicode::ascii_trim(**text));
  const bool rules_changed = stored != current;
  if (!drive.is_open()) return rules_changed ? fail(error::Closed{}) : Result<bool>(false);
  std::uint64_t count = 0;
  if (rules_changed) {
    const bool only_speech = stored == "3";
    walk::Walk walk(drive, Access::owner(), VPath());
    while (auto item = walk.next()) {
      if (!item->metadata.is_file()) continue;
      if (only_speech && extract::classify(item->real) != extract::FileKind::Recording) continue;
      if (read_again(drive, item->path, report)) ++count;
    }
  }
  const bool reread = count != 0;
  count += refresh_kept_texts(drive, report);
  // After a full reading under new rules every file has been read already.
  if (!rules_changed || stored == "3") count += make_missing_texts(drive, report);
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
  if (auto text = files::read_whole(file); text && *text && unicode::ascii_trim(**text) == current) return {};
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

}  // namespace pemrik_core::filing
