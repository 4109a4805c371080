/*
 * Opens a picked folder, zip or single file as one flat list of named entries, and reads them
 * whole, as text, by lines, as JSON or as a stream. Opening fills entries_ and zips_ and unpacks
 * zips inside a picked zip into temporary files; the reading methods leave both lists alone. A
 * read looks the name up, then opens a path or borrows a zip handle with take_zip and returns it
 * with give_back. Bytes read from zips and all streamed bytes come out of one shared budget,
 * behind a lock so that reads can run side by side.
 */
#include "pemrik_core/filing/archive.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace pemrik_core::filing::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 8192;
constexpr std::uint64_t kJsonCheckFrom = 48ull * 1024 * 1024;
constexpr std::uint64_t kJsonMemory = 3 * kGiB;

// Shared by all archives of the process, so two temporary names made in the same nanosecond still
// differ.
std::atomic<std::uint64_t> temp_counter{0};

Error import_error(std::string sentence) { return error::Import{std::move(sentence)}; }

std::string shown(const fs::path& path) { return unicode::valid_utf8(path.native()); }

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied out before zip_error_fini, which may free the characters that zip_error_strerror
  // returned.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string zip_error_text(zip_error_t* error) {
  const char* text = error != nullptr ? zip_error_strerror(error) : nullptr;
  return text != nullptr ? text : "unknown zip error";
}

// Setting bit 0x20 turns an ASCII capital into its small letter, 'Z' (0x5A) into 'z' (0x7A), so
// "a.ZIP" matches. A dot in first place starts a hidden name, not an extension, so ".zip" alone
// does not match.
bool has_zip_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto extension = name.substr(dot + 1);
  return extension.size() == 3 && (extension[0] | 0x20) == 'z' && (extension[1] | 0x20) == 'i' &&
         (extension[2] | 0x20) == 'p';
}

// Differs from has_zip_extension in one case: the bare name ".zip" matches here.
bool ends_with_zip_ascii(std::string_view name) {
  if (name.size() < 4) return false;
  const auto tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'z' && (tail[2] | 0x20) == 'i' && (tail[3] | 0x20) == 'p';
}

// A stored name whose components climb out of the archive ("..", with "/" or "\" between).
bool climbs_out(std::string_view name) {
  std::size_t start = 0;
  // Only whole components are compared: "a/.." is seen as "a" and then "..", which returns true,
  // while "a..b" and "..." pass. start may equal the size, so an empty last component is looked at
  // too and the loop still ends.
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// An entry reads through its zip handle, so it has to be closed before that handle is given back
// or discarded.
struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, CloseFile>;

using files::Descriptor;

// Reads at most `most` bytes of a zip entry; more than that means the entry is too large.
Result<std::string> read_entry(zip_file_t* file, std::uint64_t most, std::uint64_t declared) {
  // Read straight into the text, sized for what the entry declares (within the bounds) and
  // grown only when it holds more.
  std::string out;
  std::size_t filled = 0;
  zip_int64_t failed = 0;
  bool ended = false;
  // The one byte beyond the declared size lets a correctly declared entry end within the first
  // fill. Declared 100 makes room for 101: the loop reads 100, the next zip_fread returns 0, and
  // nothing has to grow. kMaxDocument caps the room, since a declared size is only a claim.
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>({declared, most, extract::kMaxDocument})) + 1;
  // The first fill leaves the bytes uninitialised until read, which matters for entries of
  // hundreds of megabytes.
  out.resize_and_overwrite(first, [&](char* data, std::size_t size) {
    while (filled < size && filled < most) {
      const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(size - filled, most - filled));
      const auto got = zip_fread(file, data + filled, want);
      // Carried out of the callback in a variable, because resize_and_overwrite needs a length
      // back and can't return an error.
      if (got < 0) failed = got;
      if (got <= 0) {
        ended = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  });
  if (failed < 0) return fail(import_error(zip_error_text(zip_file_get_error(file))));
  // Reaching most is no error here: read() passes its limit plus one and judges by the size of the
  // result.
  if (ended || filled >= most) return out;
  // Only an entry longer than the first room gets here. The room doubles, to at least 65,536 bytes
  // and at most `most`, and the last resize cuts it back to what was read.
  while (filled < most) {
    if (filled == out.size())
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::size_t>(out.size() * 2, 65'536))));
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(out.size() - filled, most - filled));
    const auto got = zip_fread(file, out.data() + filled, want);
    if (got < 0) return fail(import_error(zip_error_text(zip_file_get_error(file))));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  return out;
}

// A byte stream that counts what passes and ends at a limit, read in 8 KiB chunks. Each read
// takes its bytes out of the archive's budget, which streams read at once share, so that
// together they read no more than it; the end of the budget is the end of the data.
class Counted final : public Reader {
public:
  Counted(zip_file_t* file, std::uint64_t limit, Budget& budget) : zip_file_(file), limit_(limit), budget_(budget) {}
  Counted(int fd, std::uint64_t limit, Budget& budget) : fd_(fd), limit_(limit), budget_(budget) {}

  // May return fewer bytes than asked, since it hands out only what is buffered. For a nonzero
  // size, 0 means the end of the data, the limit or the budget.
  Result<std::size_t> read(char* into, std::size_t size) override {
    if (size == 0) return 0;
    // A large request with nothing buffered goes straight into the caller's buffer.
    if (position_ == filled_ && size >= kChunk) return read_into(into, size);
    if (position_ == filled_) {
      auto more = fill();
      if (!more) return fail(more.error());
      if (filled_ == 0) return 0;
    }
    const auto n = std::min(size, filled_ - position_);
    std::memcpy(into, buffer_ + position_, n);
    position_ += n;
    return n;
  }

  std::uint64_t counted() const { return counted_; }
  // Whether the budget ran out while this stream read.
  bool drained() const { return drained_; }

private:
  // Up to `size` bytes, within the limit and the budget, from the entry into `into`, counted.
  Result<std::size_t> read_into(char* into, std::size_t size) {
    // Can't wrap, as no read gets more than limit_ - counted_. With a limit of 100 and 90 counted,
    // a request for 8192 asks for 10.
    const auto wanted = std::min<std::uint64_t>(size, limit_ - counted_);
    if (wanted == 0) return 0;
    // The loan is taken before the read and settled on each way out below; one left open would
    // keep other streams waiting in lend.
    const auto room = budget_.lend(wanted);
    if (room == 0) {
      drained_ = true;
      return 0;
    }
    std::size_t got = 0;
    if (zip_file_ != nullptr) {
      const auto read = zip_fread(zip_file_, into, room);
      if (read < 0) {
        budget_.settle(room, 0);
        return fail(import_error(zip_error_text(zip_file_get_error(zip_file_))));
      }
      got = static_cast<std::size_t>(read);
    } else {
      ssize_t read;
      do read = ::read(fd_, into, room);
      while (read < 0 && errno == EINTR);
      if (read < 0) {
        // Kept before settle, whose locking and waking may change errno.
        const int error = errno;
        budget_.settle(room, 0);
        return fail(Error::from_errno(error));
      }
      got = static_cast<std::size_t>(read);
    }
    if (budget_.settle(room, got) == 0) drained_ = true;
    counted_ += got;
    return got;
  }

  Status fill() {
    position_ = filled_ = 0;
    auto got = read_into(buffer_, kChunk);
    if (!got) return fail(got.error());
    filled_ = *got;
    return {};
  }

  zip_file_t* zip_file_ = nullptr;
  int fd_ = -1;
  std::uint64_t limit_;
  Budget& budget_;
  std::uint64_t counted_ = 0;
  bool drained_ = false;
  char buffer_[kChunk];
  // The bytes from position_ up to filled_ are read but not yet handed out. When the two are equal
  // the buffer is empty and the next small read fills it again.
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// write may take only part of the data, so the loop moves on by what was taken; a call interrupted
// by a signal is repeated.
Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace

TempFile::~TempFile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void Archive::CloseZip::operator()(::zip* handle) const { zip_discard(handle); }

// temp_folder_ is exchanged, not moved, because a moved-from path has no promised value, and the
// old object's destructor removes whatever folder it still names. The old object is left without
// shared_, so its reading methods must not be called.
Archive::Archive(Archive&& other) noexcept
    : root_(std::move(other.root_)),
      limits_(other.limits_),
      shared_(std::move(other.shared_)),
      temp_folder_(std::exchange(other.temp_folder_, {})),
      zips_(std::move(other.zips_)),
      entries_(std::move(other.entries_)),
      open_(std::move(other.open_)),
      warnings_(std::move(other.warnings_)),
      folder_cache_(std::move(other.folder_cache_)),
      by_name_(std::move(other.by_name_)) {}

// Takes what there is, even if that is less than asked: with 10 left, take(25) returns 10 and
// leaves 0. The caller has to compare the amounts and give back a part it can't use.
std::uint64_t Budget::take(std::uint64_t most) {
  const std::lock_guard hold(lock);
  const auto taken = std::min(most, left);
  left -= taken;
  return taken;
}

std::uint64_t Budget::give_back(std::uint64_t unused) {
  const std::lock_guard hold(lock);
  left += unused;
  return left;
}

// Reserves up to most bytes for one read. With nothing left but loans still out it waits, since a
// settle may bring bytes back; so for a nonzero request 0 means that nothing is left and nothing
// is on loan. Each loan needs exactly one settle with the same amount.
std::uint64_t Budget::lend(std::uint64_t most) {
  std::unique_lock hold(lock);
  settled.wait(hold, [&] { return left > 0 || lent_out == 0; });
  const auto lent = std::min(most, left);
  left -= lent;
  lent_out += lent;
  return lent;
}

// Ends a loan and returns its unused part: lent 8192 and used 5000 puts 3192 back. used must not
// exceed lent. Waiters are woken even if nothing came back, because the end of the last loan also
// lets them go on.
std::uint64_t Budget::settle(std::uint64_t lent, std::uint64_t used) {
  std::uint64_t now;
  {
    const std::lock_guard hold(lock);
    left += lent - used;
    lent_out -= lent;
    now = left;
  }
  settled.notify_all();
  return now;
}

std::uint64_t Budget::now() const {
  const std::lock_guard hold(lock);
  return left;
}

// A request that doesn't fit still uses up the rest: with 30 left, take(50) returns false and
// leaves 0.
bool LongValues::take(std::uint64_t bytes) {
  const std::lock_guard hold(lock);
  const bool fits = bytes <= left;
  left -= std::min(bytes, left);
  return fits;
}

void LongValues::give_back(std::uint64_t bytes) {
  const std::lock_guard hold(lock);
  left += bytes;
}

std::uint64_t LongValues::now() const {
  const std::lock_guard hold(lock);
  return left;
}

std::uint64_t Archive::budget() const { return shared_->budget.now(); }

// For the time after opening, when reads may run at once; add_zip appends to warnings_ without the
// lock.
void Archive::warn(std::string warning) {
  const std::lock_guard hold(shared_->lock);
  warnings_.push_back(std::move(warning));
}

// Destroying the target first closes its zips and removes its temporary files, then the move
// constructor rebuilds it in place. That constructor must stay noexcept, or a throw would leave a
// destroyed object behind. The self check keeps the source from being destroyed.
Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    this->~Archive();
    new (this) Archive(std::move(other));
  }
  return *this;
}

// Handles are closed first, then the copies go, then the folder that held them. A moved-from
// archive has an empty temp_folder_, so it doesn't remove the folder its successor uses.
Archive::~Archive() {
  open_.clear();
  zips_.clear();  // deletes the temporary copies
  if (!temp_folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(temp_folder_, ignored);
  }
}

Result<Archive> Archive::open(const fs::path& picked, const Limits& limits) {
  Archive archive;
  archive.root_ = picked;
  archive.limits_ = limits;
  // Must exist before add_zip, which uses its lock and budget. Behind a pointer, the lock and the
  // counters stay in place when the Archive is moved.
  archive.shared_ = std::make_unique<Shared>();
  archive.shared_->budget.left = limits.budget;
  archive.shared_->long_values.left = limits.long_values;

  // stat follows a symbolic link, so a picked link works, while walk skips links inside a folder.
  struct stat info;
  if (::stat(picked.c_str(), &info) != 0)
    return fail(import_error(
        fmt::format("can't open {}: {}", shown(picked), Error::from_errno(errno).message())));

  if (S_ISDIR(info.st_mode)) {
    archive.walk(picked);
  } else if (has_zip_extension(picked.filename().native())) {
    // nested is true only here, so unpacking goes one level deep: a zip inside the picked zip is
    // opened, and a zip inside that one stays a plain entry. A picked zip that can't be opened is
    // an error, unlike one met in a folder.
    if (auto added = archive.add_zip(picked, nullptr, "", true); !added) return fail(added.error());
  } else {
    archive.entries_.push_back(Entry{shown(picked.filename()), picked});
  }
  return archive;
}

// Goes through the folder with its own stack, so deep nesting doesn't use up the call stack. Names
// that start with a dot, links and special files are left out, and a folder that can't be opened
// adds nothing.
void Archive::walk(const fs::path& folder) {
  struct Level { fs::directory_iterator items; std::string prefix; };
  std::vector<Level> stack;
  std::error_code error;
  fs::directory_iterator first(folder, error);
  if (error) return;
  stack.push_back(Level{std::move(first), ""});
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.items == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The item and the prefix are copied and the iterator is moved on before the push_back below,
    // which may move the stack's elements and leave top dangling.
    const fs::directory_entry item = *top.items;
    const std::string prefix = top.prefix;
    top.items.increment(error);
    if (error) top.items = fs::directory_iterator();  // an unreadable rest of the folder is skipped

    const auto name = item.path().filename().native();
    if (name.empty() || name.starts_with('.')) continue;
    const auto status = item.symlink_status(error);
    if (error) continue;
    const std::string entry_name = prefix + unicode::valid_utf8(name);
    if (fs::is_directory(status)) {
      fs::directory_iterator inside(item.path(), error);
      if (!error) stack.push_back(Level{std::move(inside), entry_name + "/"});
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    if (has_zip_extension(name)) {
      // A zip's contents are listed as if it were a folder: b.txt in docs/a.zip becomes
      // "docs/a.zip/b.txt". If the zip can't be opened, both lists go back to these sizes and the
      // zip itself is listed as a file.
      const auto entries_before = entries_.size();
      const auto zips_before = zips_.size();
      if (add_zip(item.path(), nullptr, entry_name + "/", false)) continue;
      entries_.resize(entries_before);
      while (zips_.size() > zips_before) zips_.pop_back();
    }
    entries_.push_back(Entry{entry_name, item.path()});
  }
}

// The folder is made for the first copy and reused for later ones. On success fd belongs to the
// caller, who has to close it. The 4 given to mkstemps is the length of ".zip", which stays behind
// the replaced X's.
Result<fs::path> Archive::new_temp_file(int& fd) {
  if (temp_folder_.empty()) {
    std::error_code error;
    auto base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "pemrik-import-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail(Error::from_errno(errno));
    temp_folder_ = pattern;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  std::string pattern = (temp_folder_ / fmt::format("pemrik-import-{}-{}-{}-XXXXXX.zip", ::getpid(), nanos,
                                                    temp_counter.fetch_add(1)))
                            .string();
  fd = ::mkstemps(pattern.data(), 4);  // a new file, readable and writable by its owner only
  if (fd < 0) return fail(Error::from_errno(errno));
  return fs::path(pattern);
}

// prefix is empty or ends with "/". temp, if given, owns the file at path: it moves into zips_
// with the zip, and if the zip can't be opened it is destroyed here, which deletes the file.
Status Archive::add_zip(const fs::path& path, std::unique_ptr<TempFile> temp, const std::string& prefix,
                        bool nested) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  int code = 0;
  ZipHandle handle(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
  if (!handle) return fail(import_error("not a valid zip: " + zip_error_text(code)));
  (void)fd.release();  // the zip reader owns it now

  // Fixed before the zip is added to zips_, because the entries made in the loop already refer to
  // it by this number.
  const std::size_t position = zips_.size();
  struct Inner { std::string name; InZip where; };
  std::vector<Inner> inner;
  const auto count = zip_get_num_entries(handle.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(handle.get(), static_cast<zip_uint64_t>(i), 0, &info) != 0) continue;
    if ((info.valid & ZIP_STAT_NAME) == 0 || info.name == nullptr) continue;
    if ((info.valid & ZIP_STAT_SIZE) == 0) continue;
    const std::string stored = info.name;
    if (stored.empty() || stored.back() == '/' || stored.back() == '\\') continue;
    if (climbs_out(stored)) {
      const std::string zip_name = prefix.empty() ? shown(root_) : prefix.substr(0, prefix.size() - 1);
      warnings_.push_back(
          fmt::format("left out {} in {}: its name points outside the zip", error::quote(stored), zip_name));
      continue;
    }
    // Leading slashes are dropped, so "/x/y" under the prefix "a.zip/" becomes "a.zip/x/y"; the
    // name as stored is kept in where for messages.
    std::string_view bare = stored;
    while (bare.starts_with('/')) bare.remove_prefix(1);
    std::string name = prefix + unicode::valid_utf8(bare);
    InZip where{position, static_cast<std::uint64_t>(i), stored};
    // An inner zip that declares more than the entry limit is listed as a plain entry and not
    // unpacked.
    if (nested && ends_with_zip_ascii(name) && info.size <= limits_.entry)
      inner.push_back(Inner{std::move(name), std::move(where)});
    else
      entries_.push_back(Entry{std::move(name), std::move(where)});
  }
  // Added before the inner zips are handled, since they take this zip's handle again by position.
  zips_.push_back(ZipFile{path, std::move(temp)});
  give_back(position, std::move(handle));

  for (auto& zip_in_zip : inner) {
    int out = -1;
    auto temp_path = new_temp_file(out);
    std::unique_ptr<TempFile> copy;
    Status unpacked = temp_path ? Status{} : Status(fail(temp_path.error()));
    if (temp_path) {
      copy = std::make_unique<TempFile>(*temp_path);
      Descriptor out_fd(out);
      auto enclosing = take_zip(position);
      if (!enclosing) {
        unpacked = fail(enclosing.error());
      } else {
        std::uint64_t copied = 0;
        auto& budget = shared_->budget.left;  // opening is not shared yet
        // One byte over the smaller bound shows that it was passed. With a budget of 100 and an
        // entry limit of 40, copying stops at 41 and only this inner zip is given up, with a
        // warning; with a budget of 30 it stops at 31 and the whole opening fails.
        const std::uint64_t most = std::min(budget, limits_.entry) + 1;
        unpacked = [&]() -> Status {
          EntryFile file(zip_fopen_index(enclosing->get(), zip_in_zip.where.index, 0));
          if (!file) return fail(import_error(zip_error_text(zip_get_error(enclosing->get()))));
          zip_stat_t info;
          zip_stat_init(&info);
          if (zip_stat_index(enclosing->get(), zip_in_zip.where.index, 0, &info) == 0 &&
              (info.valid & ZIP_STAT_SIZE) && info.size > limits_.entry)
            return fail(import_error(zip_in_zip.where.stored_name + " is too large to import"));
          char buffer[64 * 1024];
          while (copied < most) {
            const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(sizeof buffer, most - copied));
            const auto got = zip_fread(file.get(), buffer, want);
            if (got < 0) return fail(import_error(zip_error_text(zip_file_get_error(file.get()))));
            if (got == 0) break;
            if (auto wrote = write_all(out_fd.get(), buffer, static_cast<std::size_t>(got)); !wrote) return wrote;
            copied += static_cast<std::uint64_t>(got);
          }
          return {};
        }();
        // Given back before the results are judged, so no way out below can keep the handle. The
        // entry file was closed when the lambda ended.
        give_back(position, std::move(*enclosing));
        if (unpacked && copied > budget) return fail(budget_error());
        if (unpacked && copied > limits_.entry) {
          unpacked = fail(import_error("a file in the zip is too large to import"));
          warnings_.push_back(fmt::format("{} holds more than it declares, so it was not unpacked", zip_in_zip.name));
        }
        if (unpacked) {
          budget -= copied;
          // Closed before add_zip reads the copy, so that a write error reported only on closing
          // counts as a failed unpacking.
          if (!out_fd.close()) unpacked = fail(Error::from_errno(errno));
        }
      }
    }
    if (unpacked) {
      const auto entries_before = entries_.size();
      const auto zips_before = zips_.size();
      // Taken before the call because arguments are evaluated in no fixed order: copy->path()
      // could otherwise run after copy was moved from.
      const fs::path copy_path = copy->path();
      if (add_zip(copy_path, std::move(copy), zip_in_zip.name + "/", false)) continue;
      entries_.resize(entries_before);
      while (zips_.size() > zips_before) zips_.pop_back();
      // The next zip added reuses the dropped numbers, so a handle left under one of them would be
      // taken for the wrong zip.
      open_.erase(std::remove_if(open_.begin(), open_.end(), [&](const Opened& o) { return o.zip >= zips_before; }),
                  open_.end());
    }
    copy.reset();  // a failed unpacking leaves no temporary file
    // An inner zip that couldn't be unpacked or opened stays listed as an entry of the enclosing
    // zip.
    entries_.push_back(Entry{zip_in_zip.name, std::move(zip_in_zip.where)});
  }
  return {};
}

// Hands out a handle that nobody else holds until give_back, since one zip handle can't serve two
// threads at once. If the zip's handle is already out, another is opened, so open_ may come to
// hold several for the same zip. The lock isn't held while a file is opened.
Result<Archive::ZipHandle> Archive::take_zip(std::size_t zip) {
  {
    const std::lock_guard hold(shared_->lock);
    const auto found = std::find_if(open_.begin(), open_.end(), [&](const Opened& o) { return o.zip == zip; });
    if (found != open_.end()) {
      auto handle = std::move(found->handle);
      open_.erase(found);
      return handle;
    }
  }
  Descriptor fd(::open(zips_[zip].path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  int code = 0;
  ZipHandle handle(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
  if (!handle) return fail(import_error("not a valid zip: " + zip_error_text(code)));
  (void)fd.release();  // the zip reader owns it now
  return handle;
}

// closing is declared before hold and so destroyed after it, which keeps slow closes out of the
// lock. The front of open_ holds the handles given back longest ago, and these go first; with
// open_zips at 0 none is kept.
void Archive::give_back(std::size_t zip, ZipHandle handle) {
  std::vector<Opened> closing;  // closed once the lock is given back
  const std::lock_guard hold(shared_->lock);
  open_.push_back(Opened{zip, std::move(handle)});
  while (open_.size() > limits_.open_zips) {
    closing.push_back(std::move(open_.front()));
    open_.erase(open_.begin());
  }
}

// The index is built at the first lookup and not updated later, so entries_ must not change from
// then on; the returned pointer depends on that too. emplace keeps the first of several entries
// with the same name, so the later ones appear in names() but can't be looked up.
const Entry* Archive::find(std::string_view name) const {
  const std::lock_guard hold(shared_->lock);
  if (by_name_.empty() && !entries_.empty()) {
    by_name_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) by_name_.emplace(entries_[i].name, i);
  }
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

Error Archive::budget_error() const {
  return import_error(fmt::format("{} unpacks to more than {} GB, which is more than Pemrik will read", shown(root_),
                                  limits_.budget / kGiB == 0 ? 64 : limits_.budget / kGiB));
}

std::vector<std::string> Archive::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

// The test sees only the last component in lower case, while the result carries the full name as
// listed: "Docs/Chat.JSON" is tested as "chat.json".
std::vector<std::string> Archive::matching(const std::function<bool(std::string_view)>& test) const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) {
    const auto lowered = unicode::lower(entry.name);
    if (test(file_name(lowered))) out.push_back(entry.name);
  }
  return out;
}

// A file on disk is held to the entry limit alone. A zip entry also pays from the shared budget,
// and what it took is put back if the read is refused.
Result<std::string> Archive::read(std::string_view name) {
  const Entry* entry = find(name);
  if (entry == nullptr) return fail(import_error(fmt::format("{} is not in {}", name, shown(root_))));

  if (const auto* path = std::get_if<fs::path>(&entry->where)) {
    Descriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(Error::from_errno(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return fail(Error::from_errno(errno));
    if (static_cast<std::uint64_t>(info.st_size) > limits_.entry)
      return fail(import_error(fmt::format("{} is too large to import", name)));
    std::string out;
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    while (out.size() <= limits_.entry) {  // a file that grows while read stops at the limit
      const auto got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(Error::from_errno(errno));
      }
      if (got == 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    if (out.size() > limits_.entry) return fail(import_error(fmt::format("{} is too large to import", name)));
    return out;
  }

  const auto& where = std::get<InZip>(entry->where);
  auto handle = take_zip(where.zip);
  if (!handle) return fail(handle.error());
  auto result = [&]() -> Result<std::string> {
    zip_stat_t info;
    zip_stat_init(&info);
    EntryFile file(zip_fopen_index(handle->get(), where.index, 0));
    if (!file) return fail(import_error(zip_error_text(zip_get_error(handle->get()))));
    std::uint64_t declared = 0;
    if (zip_stat_index(handle->get(), where.index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE))
      declared = info.size;
    if (declared > limits_.entry) return fail(import_error(where.stored_name + " is too large to import"));
    // The budget is only looked at here, to bound the read; the bytes are paid for below, once
    // their number is known. The extra byte makes an overrun visible.
    return read_entry(file.get(), std::min(shared_->budget.now(), limits_.entry) + 1, declared);
  }();
  give_back(where.zip, std::move(*handle));
  if (!result) return result;
  // Reads running at once may each have fitted the budget they saw. With 100 left and two entries
  // of 60, the first takes 60; the second gets 40, puts them back and fails.
  if (const auto taken = shared_->budget.take(result->size()); taken < result->size()) {
    shared_->budget.give_back(taken);
    return fail(budget_error());
  }
  if (result->size() > limits_.entry) {
    shared_->budget.give_back(result->size());
    return fail(import_error("a file in the zip is too large to import"));
  }
  return result;
}

// For a zip entry this is the declared size, which the data may not match. An unknown name, a
// failed open and a missing size all give nullopt.
std::optional<std::uint64_t> Archive::size(std::string_view name) {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  if (const auto* path = std::get_if<fs::path>(&entry->where)) {
    struct stat info;
    if (::stat(path->c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }
  const auto& where = std::get<InZip>(entry->where);
  auto handle = take_zip(where.zip);
  if (!handle) return std::nullopt;
  std::optional<std::uint64_t> out;
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(handle->get(), where.index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE)) out = info.size;
  give_back(where.zip, std::move(*handle));
  return out;
}

// Builds a string from an entry's size and times without reading its data. A file of 5 bytes,
// changed at 7 s and 30 ns, with inode 9 gives "f 5 7.000000030 9"; the first letter keeps files
// and zip entries apart.
std::optional<std::string> Archive::fingerprint(std::string_view name) {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  if (const auto* path = std::get_if<fs::path>(&entry->where)) {
    struct stat info;
    if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return fmt::format("f {} {}.{:09} {}", info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ino);
  }
  const auto& where = std::get<InZip>(entry->where);
  auto handle = take_zip(where.zip);
  if (!handle) return std::nullopt;
  std::optional<std::string> out;
  zip_stat_t info;
  zip_stat_init(&info);
  constexpr auto kWanted = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME;
  // All three fields must be known, or a default would pass for a real value. Size 5, CRC 0xab and
  // time 7 give "z 5 000000ab 7".
  if (zip_stat_index(handle->get(), where.index, 0, &info) == 0 && (info.valid & kWanted) == kWanted)
    out = fmt::format("z {} {:08x} {}", info.size, info.crc, static_cast<std::int64_t>(info.mtime));
  give_back(where.zip, std::move(*handle));
  return out;
}

Result<std::string> Archive::read_text(std::string_view name) {
  auto bytes = read(name);
  if (!bytes) return bytes;
  // Valid bytes become the text in place: a page of hundreds of megabytes is held once.
  if (!unicode::is_valid_utf8(*bytes)) return as_text(*bytes);
  // These three bytes are the UTF-8 byte order mark, which would otherwise stand before the first
  // character of the text.
  if (std::string_view(*bytes).starts_with("\xEF\xBB\xBF")) bytes->erase(0, 3);
  return bytes;
}

// Leaves out lines that are too long to keep and reports each kind in one warning. A left-out line
// loses its newline too, so "a", a huge line and "b" give "a\nb". A last line without a newline
// stays without one.
Result<std::string> Archive::read_lines(std::string_view name) {
  const Entry* entry = find(name);
  if (entry == nullptr) return fail(import_error(fmt::format("{} is not in {}", name, shown(root_))));
  const auto* in_zip = std::get_if<InZip>(&entry->where);
  const auto declared = size(name);
  if (declared && *declared > limits_.entry)
    return fail(import_error(fmt::format("{} is too large to import", in_zip ? in_zip->stored_name : std::string(name))));
  std::string out, line;
  if (declared) out.reserve(static_cast<std::size_t>(*declared));
  std::uint64_t total = 0, left_out = 0;
  // Long lines kept, against what the import's long values may still hold; and the long lines
  // left out for want of it.
  const std::uint64_t long_left = long_values().now();
  std::uint64_t long_kept = 0, crowded_out = 0;
  // Stays true until the newline of a left-out line, so the rest of that line is dropped however
  // many chunks it spans.
  bool skipping = false;
  bool drained = false;
  auto read = stream_entry(name, drained, [&](Reader& reader) -> Status {
    // Larger than kChunk, so Counted reads straight into it and doesn't copy through its own
    // buffer.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      auto got = reader.read(buffer.data(), buffer.size());
      if (!got) return fail(got.error());
      if (*got == 0) return {};
      total += *got;
      if (total > limits_.entry) return fail(import_error("a file in the zip is too large to import"));
      std::string_view chunk(buffer.data(), *got);
      while (!chunk.empty()) {
        const auto end = chunk.find('\n');
        const auto piece = chunk.substr(0, end);
        // Tested before the piece is added, so line never grows past kMaxValue; a line of exactly
        // that length is still kept. Swapping with an empty string frees the memory, which clear
        // would hold on to.
        if (!skipping && line.size() + piece.size() > kMaxValue) {
          skipping = true;
          ++left_out;
          std::string().swap(line);
        } else if (!skipping && line.size() + piece.size() >= kLongValue &&
                   long_kept + line.size() + piece.size() > long_left) {
          // With room for 10 and 8 already kept, a long line that reaches 3 is dropped. Lines
          // below kLongValue don't count towards that room.
          skipping = true;
          ++crowded_out;
          std::string().swap(line);
        }
        if (!skipping) {
          // A long line gets room for the limit at once, never a copy of twice its size.
          if (line.size() >= 8 * 1024 * 1024 && line.capacity() < line.size() + piece.size()) line.reserve(kMaxValue);
          line += piece;
        }
        if (end == std::string_view::npos) break;
        if (!skipping) {
          if (line.size() >= kLongValue) long_kept += line.size();
          out += line;
          out += '\n';
        }
        skipping = false;
        // The room of a very long line isn't carried over to the next one, while a small buffer is
        // reused.
        if (line.capacity() > 1024 * 1024) std::string().swap(line);
        else line.clear();
        chunk.remove_prefix(end + 1);
      }
    }
  });
  if (!read) return fail(read.error());
  if (in_zip && drained && total > 0) return fail(budget_error());
  // Whatever follows the last newline, which is empty if the text ended with one.
  if (!skipping) {
    if (line.size() >= kLongValue) long_kept += line.size();
    out += line;
  }
  (void)long_values().take(long_kept);
  if (left_out > 0)
    warn(fmt::format("{}: {} line{} longer than {} MB, more than Pemrik reads, {} left out", name, left_out,
                     left_out == 1 ? " was" : "s were", kMaxValue / (1024 * 1024), left_out == 1 ? "so it was" : "so they were"));
  if (crowded_out > 0) warn(crowded_warning(name, crowded_out, true));
  // Checked on the joined text, as a chunk may end in the middle of a character of several bytes.
  if (!unicode::is_valid_utf8(out)) return as_text(out);
  if (std::string_view(out).starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
  return out;
}

Result<nlohmann::json> Archive::read_json(std::string_view name) {
  auto text = read_text(name);
  if (!text) return fail(text.error());
  return as_json(name, *text);
}

std::string Archive::as_text(std::string_view bytes) {
  std::string text = unicode::valid_utf8(bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

Result<nlohmann::json> Archive::as_json(std::string_view name, std::string_view text) {
  if (text.size() >= kJsonCheckFrom) {
    std::uint64_t estimate = text.size();
    // Adds 64 bytes for each comma or opening bracket, including those inside strings, so this is
    // a rough figure. 100 MiB of text with 10 Mi such characters comes to 740 MiB and is parsed;
    // with 50 Mi it comes to 3300 MiB and is refused.
    for (const char c : text) {
      if (c == ',' || c == '{' || c == '[') {
        // Stays at the largest value, as wrapping round could give a small one that passes the
        // test below.
        estimate = estimate > UINT64_MAX - 64 ? UINT64_MAX : estimate + 64;
      }
    }
    if (estimate > kJsonMemory) return fail(import_error(fmt::format("{} is too large to read", name)));
  }
  auto value = json_stream::parse(text);
  if (!value) return fail(import_error(fmt::format("{} is not valid JSON: {}", name, value.error())));
  return std::move(*value);
}

Status Archive::stream_with(std::string_view name, const std::function<Status(Reader&)>& use) {
  bool drained = false;
  return stream_entry(name, drained, use);
}

// The Reader is valid only while use runs. The zip handle stays taken for that time, but use may
// still read other entries, even from the same zip, because take_zip then opens another handle.
// Files on disk pay from the budget here too. A failure before use is called leaves drained as it
// was.
Status Archive::stream_entry(std::string_view name, bool& drained, const std::function<Status(Reader&)>& use) {
  const Entry* entry = find(name);
  if (entry == nullptr) return fail(import_error(fmt::format("{} is not in {}", name, shown(root_))));
  const std::uint64_t limit = limits_.stream;

  Status result;
  if (const auto* path = std::get_if<fs::path>(&entry->where)) {
    Descriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(Error::from_errno(errno));
    Counted reader(fd.get(), limit, shared_->budget);
    result = use(reader);
    drained = reader.drained();
  } else {
    const auto where = std::get<InZip>(entry->where);
    auto handle = take_zip(where.zip);
    if (!handle) return fail(handle.error());
    EntryFile file(zip_fopen_index(handle->get(), where.index, 0));
    if (!file) {
      // Made before give_back, since the error belongs to the handle, which may be closed by then.
      auto failure = import_error(zip_error_text(zip_get_error(handle->get())));
      give_back(where.zip, std::move(*handle));
      return fail(failure);
    }
    Counted reader(file.get(), limit, shared_->budget);
    result = use(reader);
    drained = reader.drained();
    // Closed before the handle goes back, because from then on the handle may be discarded or used
    // by another thread.
    file.reset();
    give_back(where.zip, std::move(*handle));
  }
  return result;
}

// lines chooses the wording: lines are "left out", while items that hold a long text are
// "skipped". A count of 1 switches the noun and the verb to the singular.
std::string crowded_warning(std::string_view entry, std::uint64_t count, bool lines) {
  constexpr auto kMiB = 1024 * 1024;
  const bool one = count == 1;
  const std::string_view what = lines ? (one ? "line" : "lines") : (one ? "item holding a text" : "items holding a text");
  return fmt::format("{}: {} {} over {} MB came after {} MB of such texts, more than Pemrik keeps from one import, "
                     "so {} {}",
                     entry, count, what, kLongValue / kMiB, kMaxLongValues / kMiB, one ? "it was" : "they were",
                     lines ? "left out" : "skipped");
}

// "a/b/c" gives "a/b", and a name without a slash gives an empty view. The view points into the
// caller's characters and must not outlive them.
std::string_view parent(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

// "a/b/c" gives "c", a name without a slash comes back whole, and one that ends in a slash gives
// an empty view. The result borrows the caller's characters, as in parent.
std::string_view file_name(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace pemrik_core::filing::archive
