// The one read-only view an importer gets of what the user picked: a file, a folder tree, a
// zip, zips lying in the folder, and zips nested in a picked zip, all as one ordered list of
// "/"-joined names read by name. The import dispatch opens it for one import; it bounds what
// it reads and removes its temporary copies of nested zips when it is dropped. Once open, its
// entries may be read from several threads at once (each read holds its own zip handle); the
// folder cache is its first user's.
#pragma once

#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct zip;  // libzip's archive handle

namespace pemrik_core::filing::archive {

inline constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// The longest line of a text, or string of a JSON value, one item of an export may hold: an
// item holding a longer one is left out with a warning rather than read, so one huge value
// takes no more memory than this.
inline constexpr std::size_t kMaxValue = 128ull * 1024 * 1024;
// A value (a text of an item, a line) this long or longer is a long one. An export's texts
// are far shorter (a message, a row of a table), so long ones are rare; many of them at once
// are an attack, sixteen just under `kMaxValue` fitting in a zip of 2 MB.
inline constexpr std::size_t kLongValue = 8ull * 1024 * 1024;
// The most that the long values one import holds at once may hold together: past it, further
// items and lines holding one are left out with a warning, so all of them take no more memory
// than one value may. Long values a reader writes out as it goes (the AI-chat importers park
// theirs, `json_stream::LongStrings`) count only while they are held.
inline constexpr std::uint64_t kMaxLongValues = kMaxValue;

// What one archive may read. Imports use the defaults; tests lower them.
struct Limits {
  std::uint64_t entry = 2 * kGiB;    // the largest entry read into memory
  std::uint64_t budget = 64 * kGiB;  // all bytes taken out of zips during one import
  std::uint64_t stream = 16 * kGiB;  // the most one stream yields
  std::size_t open_zips = 16;        // zips kept open between reads
  std::uint64_t long_values = kMaxLongValues;  // all long values one import holds at once
};

// What is left of what the long values one import holds may hold together, shared by its
// readers.
struct LongValues {
  // Takes the bytes when that much is left; otherwise takes what is left and answers false.
  bool take(std::uint64_t bytes);
  // Returns bytes taken for values no longer held (written out by their reader).
  void give_back(std::uint64_t bytes);
  std::uint64_t now() const;
  mutable std::mutex lock;
  std::uint64_t left = kMaxLongValues;
};

// What is left of what one archive may take out of zips, shared by its readers.
struct Budget {
  std::uint64_t take(std::uint64_t most);        // up to `most` of what is left
  std::uint64_t give_back(std::uint64_t unused);  // what is left then
  std::uint64_t now() const;
  // A stream's share for one read: up to `most`, waiting while the rest is lent to other
  // streams' reads, so that a share not yet given back is not taken for the end of the budget.
  std::uint64_t lend(std::uint64_t most);
  // Ends a lent share of which `used` bytes were read; what is left then.
  std::uint64_t settle(std::uint64_t lent, std::uint64_t used);
  mutable std::mutex lock;
  std::condition_variable settled;
  std::uint64_t left = 0;
  std::uint64_t lent_out = 0;
};

// An entry's bytes as a stream, for entries too large to hold in memory. Reading past the
// archive's limit gives the end of the data.
class Reader {
public:
  virtual ~Reader() = default;
  // Up to `size` bytes into `into`; 0 at the end.
  virtual Result<std::size_t> read(char* into, std::size_t size) = 0;
};

// A temporary copy of a nested zip, deleted when dropped.
class TempFile {
public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

struct ZipFile {
  std::filesystem::path path;
  std::unique_ptr<TempFile> temp;  // set when the zip is a copy of a nested one
};

struct InZip {
  std::size_t zip;          // position in the archive's zips
  std::uint64_t index;      // entry index in that zip's central directory
  std::string stored_name;  // the name as the zip stores it
};

struct Entry {
  std::string name;
  std::variant<std::filesystem::path, InZip> where;
};

class Archive {
public:
  // Opens what the user picked. Fails when the path cannot be read or a picked zip is not
  // a zip, or when nested zips unpack beyond the budget.
  static Result<Archive> open(const std::filesystem::path& picked, const Limits& limits = {});

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  const std::vector<Entry>& entries() const { return entries_; }
  const std::filesystem::path& root() const { return root_; }
  std::uint64_t budget() const;
  // What was left out or not unpacked because it was hostile or too large; the import dispatch
  // adds these to the import's report.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Adds one: for readers of its entries that pass over an item too large to read.
  void warn(std::string warning);
  // What the long values kept by this import may still hold (`Limits::long_values`).
  LongValues& long_values() const { return shared_->long_values; }

  std::vector<std::string> names() const;
  // Names whose last component, after lower-casing the whole name, passes the test.
  std::vector<std::string> matching(const std::function<bool(std::string_view)>& test) const;

  Result<std::string> read(std::string_view name);
  std::optional<std::uint64_t> size(std::string_view name);
  // What tells whether the entry changed since an earlier import: in a zip its size, CRC and
  // time, on disk its size, modification time and inode; absent when it can't be told.
  std::optional<std::string> fingerprint(std::string_view name);
  // The entry as UTF-8 text (bad sequences as U+FFFD, a leading byte-order mark removed).
  Result<std::string> read_text(std::string_view name);
  // The same for a text read line by line (a chat, a table): streamed, with each line longer
  // than `kMaxValue` left out, and a warning of the archive saying how many were.
  Result<std::string> read_lines(std::string_view name);
  // The entry as one JSON value; nesting deeper than 512 levels makes it unreadable.
  Result<nlohmann::json> read_json(std::string_view name);
  // What `read_text` and `read_json` make of the bytes of an entry already read.
  static std::string as_text(std::string_view bytes);
  static Result<nlohmann::json> as_json(std::string_view name, std::string_view text);

  // Calls `use` with a reader of the entry and returns what it returns.
  Status stream_with(std::string_view name, const std::function<Status(Reader&)>& use);
  template <typename Use>
  auto stream(std::string_view name, Use&& use) -> std::invoke_result_t<Use, Reader&> {
    std::optional<std::invoke_result_t<Use, Reader&>> out;
    auto done = stream_with(name, [&](Reader& reader) -> Status {
      out.emplace(use(reader));
      return {};
    });
    if (!done) return fail(done.error());
    return std::move(*out);
  }

  // How many zips are open right now (never more than the limit).
  std::size_t open_zip_count() const {
    const std::lock_guard hold(shared_->lock);
    return open_.size();
  }

  // The Takeout product folders (folder path, kind byte), worked out once per archive by the
  // Takeout reader and then shared by every importer that runs over the same archive.
  using FolderList = std::vector<std::pair<std::string, std::uint8_t>>;
  std::optional<FolderList>& folder_cache() { return folder_cache_; }

private:
  struct CloseZip { void operator()(::zip* handle) const; };
  using ZipHandle = std::unique_ptr<::zip, CloseZip>;
  struct Opened { std::size_t zip; ZipHandle handle; };

  Archive() = default;
  Status add_zip(const std::filesystem::path& path, std::unique_ptr<TempFile> temp, const std::string& prefix,
                 bool nested);
  void walk(const std::filesystem::path& folder);
  Result<std::filesystem::path> new_temp_file(int& fd);
  Result<ZipHandle> take_zip(std::size_t zip);
  void give_back(std::size_t zip, ZipHandle handle);
  const Entry* find(std::string_view name) const;
  Error budget_error() const;
  // `stream_with`, telling whether the budget ran out while the entry was read.
  Status stream_entry(std::string_view name, bool& drained, const std::function<Status(Reader&)>& use);

  // What readers on several threads share: the budget, and the lock of the open zips, the
  // warnings and the name index.
  struct Shared {
    std::mutex lock;
    Budget budget;
    LongValues long_values;
  };

  std::filesystem::path root_;
  Limits limits_;
  std::unique_ptr<Shared> shared_;
  std::filesystem::path temp_folder_;  // private folder of the nested copies, made on first use
  std::vector<ZipFile> zips_;
  std::vector<Entry> entries_;
  std::vector<Opened> open_;
  std::vector<std::string> warnings_;
  std::optional<FolderList> folder_cache_;
  // Each name's first entry, made on the first look-up once the list is complete; the views
  // point into `entries_`, whose elements stay where they are from then on.
  mutable std::unordered_map<std::string_view, std::size_t> by_name_;
};

// The warning for `count` items of the entry (or its lines) left out because each held a long
// value when the import's long values were full.
std::string crowded_warning(std::string_view entry, std::uint64_t count, bool lines);

// The name without its last "/" component; empty when there is no "/".
std::string_view parent(std::string_view name);
// The text after the last "/", or the whole name.
std::string_view file_name(std::string_view name);

}  // namespace pemrik_core::filing::archive
