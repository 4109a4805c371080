#include "pemrik_core/links/folder.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/extract.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/parallel.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/walk/text_source.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace pemrik_core::links::folder {
namespace fs = std::filesystem;
using live::Names;

namespace {

constexpr std::uint64_t kMostExamined = 50'000;
constexpr std::uint64_t kMostDocuments = 300;
constexpr std::uint64_t kMostPages = 3'000;
constexpr std::uint64_t kHitTextBytes = 1ull << 20;
constexpr auto kSearchTime = std::chrono::seconds(10);

using unicode::ascii_lower;

bool is_dir(const struct stat& info) { return S_ISDIR(info.st_mode); }
bool is_file(const struct stat& info) { return S_ISREG(info.st_mode); }

bool same(const struct stat& info, const std::optional<FileId>& id) {
  return id && static_cast<std::int64_t>(info.st_dev) == id->dev && static_cast<std::uint64_t>(info.st_ino) == id->ino;
}

// A folder below the root that is never shown: a skipped name, or the drive's own folder.
bool hidden_folder(std::string_view name, const struct stat& info, const std::optional<FileId>& drive) {
  return skipped_folder(name) || same(info, drive);
}

std::optional<std::string> modified_of(const struct stat& info) { return calendar::local_time_text(info.st_mtim.tv_sec); }

// The names of an open folder's entries, "." and ".." left out.
Result<std::vector<std::string>> entries_of(int folder) {
  files::Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return fail(Error::from_errno(errno));
  DIR* listing = ::fdopendir(readable.get());
  if (!listing) return fail(Error::from_errno(errno));
  (void)readable.release();
  files::OpenFolder owner(listing);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return fail(Error::from_errno(errno));
  return names;
}

// A regular file found by a descriptor opened as a path only, opened again for reading.
Result<files::Descriptor> reopen(int path_only) {
  const std::string proc = fmt::format("/proc/self/fd/{}", path_only);
  const int fd = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(Error::from_errno(errno));
  return files::Descriptor(fd);
}

// What a list of names leads to: the entry's descriptor (opened as a path only), its
// details, its path on this computer and its names as spelled on disk.
struct Located {
  files::Descriptor fd;
  struct stat info {};
  fs::path path;
  Names names;
};

// The text of a file kept open for reading: none when it is binary or of a kind without text.
using MaybeText = Result<std::optional<std::string>>;

MaybeText read_plain(int fd) {
  auto bytes = files::read_up_to(fd, kMaxRead);
  if (!bytes) return fail(bytes.error());
  if (extract::is_binary(*bytes)) return std::optional<std::string>();
  return std::optional(extract::decode_text(*bytes));
}

MaybeText read_document(int fd, extract::FileKind kind) {
  extract::Text text;
  if (kind == extract::FileKind::Recording) {
    // The recognisers read by path: the path of the open descriptor, never the name again.
    text = extract::extract_file(fmt::format("/proc/self/fd/{}", fd), kind);
  } else {
    auto bytes = files::read_up_to(fd, kMaxRead);
    if (!bytes) return fail(bytes.error());
    text = extract::extract(*bytes, kind);
  }
  if (!text) return fail(error::Live{fmt::format("couldn't read the text of this file: {}", text.error().sentence)});
  return std::optional(std::move(*text));
}

MaybeText text_of(const Located& found) {
  const auto size = static_cast<std::uint64_t>(found.info.st_size);
  if (size > kMaxRead)
    return fail(error::Live{fmt::format("{} is too big to read here ({} MB; the most is {} MB)",
                                        unicode::valid_utf8(found.path.filename().native()), size / 1'048'576,
                                        kMaxRead / 1'048'576)});
  const auto kind = extract::classify(found.path);
  if (kind == extract::FileKind::KnownBinary) return std::optional<std::string>();
  auto fd = reopen(found.fd.get());
  if (!fd) return fail(fd.error());
  if (kind == extract::FileKind::PlainText || kind == extract::FileKind::Unknown) return read_plain(fd->get());
  return read_document(fd->get(), kind);
}

// A text's check: whether a search wants it.
using Check = std::function<bool(std::string_view)>;

Result<live::LiveEntry> entry_of(std::string name, const struct stat& info) {
  if (is_dir(info)) return live::LiveEntry{std::move(name), false, std::nullopt, modified_of(info)};
  return live::LiveEntry::file(std::move(name), static_cast<std::uint64_t>(info.st_size), modified_of(info));
}

}  // namespace

bool visible_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool skipped_folder(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "venv", "pods", "__pycache__", "deriveddata", "node_modules", "$recycle.bin", "site-packages", "bower_components",
      "system volume information"};
  static constexpr std::array<std::string_view, 9> kPackages = {
      ".app", ".bundle", ".lrdata", ".tvlibrary", ".xcarchive", ".framework", ".fcpbundle", ".musiclibrary",
      ".photoslibrary"};
  const std::string lower = ascii_lower(name);
  if (std::find(kNames.begin(), kNames.end(), lower) != kNames.end()) return true;
  const auto dot = lower.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ending = std::string_view(lower).substr(dot);
  return std::find(kPackages.begin(), kPackages.end(), ending) != kPackages.end();
}

std::string file_link(const fs::path& path) {
  std::string text = unicode::valid_utf8(path.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.starts_with('/')) text.insert(text.begin(), '/');
  std::string out = "file://";
  for (const unsigned char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("@-./:_~").find(static_cast<char>(c)) != std::string_view::npos;
    if (kept) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

FolderSource::FolderSource(fs::path root, std::optional<FileId> drive) : root_(std::move(root)), drive_(drive) {}

std::string FolderSource::name() const { return "folder " + unicode::valid_utf8(root_.native()); }

namespace {

Error gone(const fs::path& root) {
  return error::Live{fmt::format("{} isn't there any more (moved, renamed, or on a disk that isn't plugged in)",
                                 unicode::valid_utf8(root.native()))};
}

Result<Located> open_root(const fs::path& root) {
  Located at;
  at.fd = files::Descriptor(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.fd || ::fstat(at.fd.get(), &at.info) != 0 || !is_dir(at.info)) return fail(gone(root));
  at.path = root;
  return at;
}

// The entry of an open folder that a shown name stands for: the exact name, else the first
// whose NFC lower-case form matches; entries whose names are not UTF-8 never match.
std::optional<std::string> listed_in(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  auto names = entries_of(folder);
  if (!names) return std::nullopt;
  const std::string wanted = vpath::fold(name);
  for (auto& entry : *names)
    if (unicode::is_valid_utf8(entry) && vpath::fold(entry) == wanted) return std::move(entry);
  return std::nullopt;
}

Result<Located> locate_in(const fs::path& root, const std::optional<FileId>& drive, const Names& names) {
  auto at = open_root(root);
  if (!at) return at;
  const auto missing = [&] { return fail(error::NotFound{live::joined(names)}); };
  for (const auto& name : names) {
    if (!is_dir(at->info) || !visible_name(name)) return missing();
    auto on_disk = listed_in(at->fd.get(), name);
    if (!on_disk || !visible_name(*on_disk)) return missing();
    files::Descriptor next(::openat(at->fd.get(), on_disk->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next || ::fstat(next.get(), &info) != 0) return missing();
    if (S_ISLNK(info.st_mode)) return missing();
    if (is_dir(info) ? hidden_folder(*on_disk, info, drive) : !is_file(info)) return missing();
    at->fd = std::move(next);
    at->info = info;
    at->path /= *on_disk;
    at->names.push_back(std::move(*on_disk));
  }
  return at;
}

}  // namespace

Result<std::vector<live::LiveEntry>> FolderSource::list(const Names& folder) const {
  auto at = locate_in(root_, drive_, folder);
  if (!at) return fail(at.error());
  if (!is_dir(at->info)) return fail(error::NotAFolder{live::joined(folder)});
  auto names = entries_of(at->fd.get());
  if (!names) return fail(names.error());
  std::vector<live::LiveEntry> out;
  for (auto& name : *names) {
    if (!unicode::is_valid_utf8(name) || !visible_name(name)) continue;
    struct stat info {};
    if (::fstatat(at->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (is_file(info)) {
      out.push_back(live::LiveEntry::file(std::move(name), static_cast<std::uint64_t>(info.st_size), modified_of(info)));
    } else if (is_dir(info) && !hidden_folder(name, info, drive_)) {
      out.push_back(live::LiveEntry{std::move(name), false, std::nullopt, modified_of(info)});
    }
  }
  return out;
}

Result<live::LiveEntry> FolderSource::stat(const Names& path) const {
  auto at = locate_in(root_, drive_, path);
  if (!at) return fail(at.error());
  return entry_of(at->names.empty() ? std::string() : unicode::valid_utf8(at->names.back()), at->info);
}

Result<live::LiveDoc> FolderSource::read(const Names& path) const {
  auto at = locate_in(root_, drive_, path);
  if (!at) return fail(at.error());
  if (is_dir(at->info)) return fail(error::IsAFolder{live::joined(path)});
  auto text = text_of(*at);
  if (!text) return fail(text.error());
  if (!*text) return fail(error::NoText{live::joined(path)});
  live::LiveDoc doc;
  doc.text = std::move(**text);
  doc.size = static_cast<std::uint64_t>(at->info.st_size);
  doc.modified = modified_of(at->info);
  doc.media_type = walk::mime_type(at->path);
  doc.link = file_link(at->path);
  return doc;
}

std::optional<Names> FolderSource::real_names(const Names& path) const {
  auto at = locate_in(root_, drive_, path);
  if (!at) {
    if (at.error().is<error::NotFound>()) return std::nullopt;
    return path;
  }
  for (const auto& name : at->names)
    if (!unicode::is_valid_utf8(name)) return std::nullopt;
  return std::move(at->names);
}

std::optional<fs::path> FolderSource::local_file(const Names& path) const {
  auto at = locate_in(root_, drive_, path);
  if (!at || !is_file(at->info)) return std::nullopt;
  return std::move(at->path);
}

namespace {

// The search walk below a located folder: depth first, names in byte order, hidden names,
// links, skipped folders and the drive's folder left out, every file read through the
// descriptors of the walk itself.
class Finder {
public:
  Finder(const std::optional<FileId>& drive, std::uint64_t limit, const Check& check)
      : drive_(drive), limit_(limit), check_(check), start_(std::chrono::steady_clock::now()) {}

  live::LiveFound run(files::Descriptor folder, Names names) {
    if (!should_stop()) walk(folder.get(), names);
    return std::move(found_);
  }

private:
  // Checked before each entry the walk yields, the folder searched first of all.
  bool should_stop() {
    if (found_.hits.size() >= limit_ || examined_ >= kMostExamined ||
        std::chrono::steady_clock::now() - start_ > kSearchTime) {
      found_.at_limit = true;
      stopped_ = true;
    }
    return stopped_;
  }

  void walk(int folder, Names& names) {
    auto entries = entries_of(folder);
    if (!entries) return;
    std::sort(entries->begin(), entries->end());
    for (auto& name : *entries) {
      if (name.starts_with('.')) continue;
      struct stat info {};
      if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (is_dir(info) && hidden_folder(name, info, drive_)) continue;
      if (should_stop()) return;
      if (is_dir(info)) {
        files::Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!inner || ::fstat(inner.get(), &opened) != 0 || hidden_folder(name, opened, drive_)) continue;
        names.push_back(std::move(name));
        walk(inner.get(), names);
        names.pop_back();
        if (stopped_) return;
        continue;
      }
      if (is_file(info)) consider(folder, name, info, names);
    }
  }

  void consider(int folder, const std::string& name, const struct stat& info, const Names& names) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0 || size > kMaxRead) return;
    ++examined_;
    using extract::FileKind;
    const FileKind kind = extract::classify_name(name);
    const bool plain = kind == FileKind::PlainText || kind == FileKind::Unknown;
    if (!plain) {
      if (kind == FileKind::Picture || kind == FileKind::Recording || !extract::is_document(kind)) return;
      auto& count = kind == FileKind::Html ? pages_ : documents_;
      if (count >= (kind == FileKind::Html ? kMostPages : kMostDocuments)) {
        found_.at_limit = true;
        return;
      }
      ++count;
    }
    files::Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !is_file(opened)) return;
    auto text = plain ? read_plain(fd.get()) : read_document(fd.get(), kind);
    if (!text || !*text || !check_(**text)) return;
    if (!unicode::is_valid_utf8(name)) return;
    for (const auto& above : names)
      if (!unicode::is_valid_utf8(above)) return;
    live::LiveHit hit;
    hit.path = names;
    hit.path.push_back(name);
    if ((*text)->size() <= kHitTextBytes) hit.text = std::move(**text);
    found_.hits.push_back(std::move(hit));
  }

  const std::optional<FileId>& drive_;
  std::uint64_t limit_;
  const Check& check_;
  std::chrono::steady_clock::time_point start_;
  live::LiveFound found_;
  std::uint64_t examined_ = 0;
  std::uint64_t documents_ = 0;
  std::uint64_t pages_ = 0;
  bool stopped_ = false;
};

Result<live::LiveFound> find(const fs::path& root, const std::optional<FileId>& drive, const Names& within,
                             std::uint64_t limit, const Check& check) {
  auto at = locate_in(root, drive, within);
  if (!at) return fail(at.error());
  if (is_file(at->info)) {
    live::LiveFound found;
    auto text = text_of(*at);
    if (!text || !*text || !check(**text)) return found;
    found.hits.push_back(live::LiveHit{at->names, std::move(**text)});
    return found;
  }
  files::Descriptor folder(::openat(at->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail(Error::from_errno(errno));
  Finder finder(drive, limit, check);
  return finder.run(std::move(folder), at->names);
}

}  // namespace

Result<live::LiveFound> FolderSource::search_found(const live::LiveQuery& query) const {
  std::vector<search::LineMatcher> each;
  for (const auto& word : query.terms.words) {
    if (word.empty()) continue;
    auto matcher = search::line_matcher(word, false, false);
    if (!matcher) return fail(matcher.error());
    each.push_back(std::move(*matcher));
  }
  if (each.empty()) return fail(error::Pattern{"nothing to search for"});
  const bool all = query.terms.form == live::Terms::Form::All;
  const Check check = [&](std::string_view text) {
    const auto has = [&](const search::LineMatcher& matcher) { return search::has_matching_line(matcher, text); };
    return all ? std::all_of(each.begin(), each.end(), has) : std::any_of(each.begin(), each.end(), has);
  };
  return find(root_, drive_, query.within, query.limit, check);
}

Result<std::vector<live::LiveHit>> FolderSource::search(const live::LiveQuery& query) const {
  auto found = search_found(query);
  if (!found) return fail(found.error());
  return std::move(found->hits);
}

std::optional<Result<live::LiveFound>> FolderSource::search_pattern(const live::PatternQuery& query) const {
  auto matcher = search::line_matcher(query.pattern, query.regex, query.case_sensitive);
  if (!matcher) return Result<live::LiveFound>(fail(matcher.error()));
  const Check check = [&](std::string_view text) { return search::has_matching_line(*matcher, text); };
  return find(root_, drive_, query.within, query.limit, check);
}

namespace {

// One entry the walk kept, when the walk gives entries rather than making items.
struct Walked {
  Names names;
  fs::path path;
  bool folder = false;
  struct stat info {};
};

// One folder's kept entries in the order of their names; `below[i]` is the block of the
// folder of entry i once it is entered, or null. When the walk makes items, `made[i]` is what
// `make` gave for entry i and `items` stays empty; else `items[i]` is the entry. A block is
// written by the one thread that lists its folder.
struct Block {
  std::vector<Walked> items;
  std::vector<std::optional<disk::WalkItem>> made;
  std::vector<Block*> below;
};

// One entry of a folder as the folder's listing gives it: its name and its kind (a `DT_`
// value, `DT_UNKNOWN` when the file system doesn't tell).
struct Listed {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// The entries of a folder open for reading, "." and ".." left out, read straight from its
// descriptor: no second descriptor and no directory stream (each of which costs system calls
// and a buffer per folder).
Result<std::vector<Listed>> listed_entries(int folder) {
  alignas(8) char buffer[32 * 1024];
  std::vector<Listed> out;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) return out;
    for (long at = 0; at < got;) {
      // The layout of `struct linux_dirent64`: inode, offset, record length, type, name.
      const char* record = buffer + at;
      unsigned short length = 0;
      std::memcpy(&length, record + 16, sizeof length);
      const unsigned char type = static_cast<unsigned char>(record[18]);
      const std::string_view name(record + 19);
      at += length;
      if (name != "." && name != "..") out.push_back(Listed{std::string(name), type});
    }
  }
}

// `folder / name` for a name with no separator, made as one text (so the path is split into
// its components once).
fs::path joined_path(const fs::path& folder, std::string_view name) {
  const std::string& base = folder.native();
  std::string text;
  text.reserve(base.size() + 1 + name.size());
  text = base;
  if (!text.empty() && text.back() != '/') text += '/';
  text += name;
  return fs::path(std::move(text));
}

using Wanted = FolderSource::Wanted;

// The parallel walk of `walk_all`: folders wait in a queue that several threads take from.
// Each folder's entries land in its own block, so the whole walk can be read back in the
// order of the names without sorting it.
class Walker {
public:
  Walker(const std::optional<FileId>& drive, bool with_folders, const Wanted& wanted,
         const FolderSource::Make* make = nullptr)
      : drive_(drive), with_folders_(with_folders), wanted_(wanted), make_(make) {}

  // Walks everything below `root`; the result is read with `each`.
  void run(files::Descriptor root, const fs::path& path) {
    queue_.push_back(Folder{std::move(root), nullptr, {}, {}, path, &blocks_.emplace_back()});
    // The walk waits on one system call per entry, so it takes as many threads as the
    // computer has (at least 2, up to 16), as other parallel file walkers do.
    parallel::run(parallel::threads(2, 16), [this](unsigned) { work(); });
  }

  // Every kept entry in the order of its names, compared name by name: a folder's entries
  // in the order of their names, each folder followed by its contents.
  template <typename Visit>
  void each(Visit&& visit) {
    std::vector<std::pair<Block*, std::size_t>> stack{{&blocks_.front(), 0}};
    while (!stack.empty()) {
      auto& [block, next] = stack.back();
      if (next == block->below.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = next++;
      Block* below = block->below[i];
      visit(*block, i);
      if (below) stack.emplace_back(below, 0);
    }
  }

  // How many entries the walk kept.
  std::size_t size() const {
    std::size_t total = 0;
    for (const auto& block : blocks_) total += block.below.size();
    return total;
  }

  std::vector<std::string> problems;

private:
  // A folder waiting to be listed. The root comes open; any other is opened by the thread
  // that lists it, from its parent's descriptor, so the queue holds one descriptor per parent
  // rather than one per waiting folder (a large descriptor table grows slowly in a process
  // with threads).
  struct Folder {
    files::Descriptor fd;
    std::shared_ptr<const files::Descriptor> parent;
    std::string name;  // in `parent`
    Names names;
    fs::path path;
    Block* block = nullptr;
  };

  void work() {
    while (true) {
      Folder folder;
      {
        std::unique_lock lock(queue_lock_);
        ready_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
        if (queue_.empty()) return;
        folder = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      visit(folder);
      {
        std::lock_guard lock(queue_lock_);
        --busy_;
      }
      ready_.notify_all();
    }
  }

  // One folder's entries are gathered here and handed over under each lock once, so the
  // threads don't take turns for every entry.
  void visit(Folder& folder) {
    if (folder.parent) {
      folder.fd = files::Descriptor(
          ::openat(folder.parent->get(), folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      folder.parent.reset();
      if (!folder.fd) {
        const std::string problem = unicode::valid_utf8(folder.path.native()) + ": " + Error::from_errno(errno).message();
        std::lock_guard lock(found_lock_);
        problems.push_back(problem);
        return;
      }
    }
    const auto self = std::make_shared<const files::Descriptor>(std::move(folder.fd));
    auto names = listed_entries(self->get());
    if (!names) {
      std::lock_guard lock(found_lock_);
      problems.push_back(unicode::valid_utf8(folder.path.native()) + ": " + names.error().message());
      return;
    }
    std::sort(names->begin(), names->end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    Block& block = *folder.block;
    if (make_) block.made.reserve(names->size());
    else block.items.reserve(names->size());
    block.below.reserve(names->size());
    std::vector<Folder> below;
    // The names of each entry in turn: the folder's, then the entry's in the last place.
    Names inner;
    inner.reserve(folder.names.size() + 1);
    inner.assign(folder.names.begin(), folder.names.end());
    inner.emplace_back();
    for (auto& [name, type] : *names) {
      // Only folders and regular files are walked; the listing's kind leaves the rest out
      // without reading their details.
      if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) continue;
      if (!unicode::is_valid_utf8(name) || !visible_name(name)) continue;
      struct stat info {};
      if (::fstatat(self->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool dir = is_dir(info);
      if (dir ? hidden_folder(name, info, drive_) : !is_file(info)) continue;
      inner.back() = name;
      fs::path path = joined_path(folder.path, name);
      if (wanted_ && !wanted_(inner, path, dir)) continue;
      Block* contents = nullptr;
      if (dir) {
        {
          std::lock_guard lock(found_lock_);
          contents = &blocks_.emplace_back();
        }
        below.push_back(Folder{{}, self, name, inner, path, contents});
      }
      if (!make_)
        block.items.push_back(Walked{inner, std::move(path), dir, info});
      else if (dir && !with_folders_)
        block.made.emplace_back();
      else
        block.made.push_back((*make_)(inner, std::move(path), info));
      block.below.push_back(contents);
    }
    if (!below.empty()) {
      {
        std::lock_guard lock(queue_lock_);
        for (auto& next : below) queue_.push_back(std::move(next));
      }
      ready_.notify_all();
    }
  }

  const std::optional<FileId>& drive_;
  bool with_folders_;
  const Wanted& wanted_;
  const FolderSource::Make* make_;
  std::mutex queue_lock_;
  std::condition_variable ready_;
  std::deque<Folder> queue_;
  unsigned busy_ = 0;
  std::mutex found_lock_;
  // Grown under `found_lock_`; a deque keeps every block where it is while it grows.
  std::deque<Block> blocks_;
};

}  // namespace

std::optional<std::vector<std::string>> FolderSource::walk_all(const live::WalkVisitor& visit, bool with_folders) const {
  return walk_where(visit, with_folders, {});
}

std::vector<std::string> FolderSource::walk_where(const live::WalkVisitor& visit, bool with_folders,
                                                  const Wanted& wanted) const {
  return walk_stat([&](const Names& names, const fs::path& path, const struct stat& info) { visit(names, path, is_dir(info)); },
                   with_folders, wanted);
}

std::vector<std::string> FolderSource::walk_stat(const StatVisitor& visit, bool with_folders,
                                                 const Wanted& wanted) const {
  files::Descriptor root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!root || ::fstat(root.get(), &info) != 0 || !is_dir(info)) return std::vector<std::string>{};
  Walker walker(drive_, with_folders, wanted);
  walker.run(std::move(root), root_);
  if (with_folders) visit({}, fs::path(root_), info);
  walker.each([&](Block& block, std::size_t i) {
    Walked& item = block.items[i];
    if (!item.folder || with_folders) visit(item.names, std::move(item.path), item.info);
  });
  return std::move(walker.problems);
}

std::vector<disk::WalkItem> FolderSource::walk_items(const Make& make, bool with_folders, const Wanted& wanted,
                                                     std::vector<std::string>& problems) const {
  files::Descriptor root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!root || ::fstat(root.get(), &info) != 0 || !is_dir(info)) return {};
  Walker walker(drive_, with_folders, wanted, &make);
  walker.run(std::move(root), root_);
  std::vector<disk::WalkItem> out;
  out.reserve(walker.size() + 1);
  if (with_folders)
    if (auto top = make({}, fs::path(root_), info)) out.push_back(std::move(*top));
  walker.each([&](Block& block, std::size_t i) {
    if (auto& made = block.made[i]) out.push_back(std::move(*made));
  });
  problems.insert(problems.end(), std::make_move_iterator(walker.problems.begin()),
                  std::make_move_iterator(walker.problems.end()));
  return out;
}

}  // namespace pemrik_core::links::folder
