// Folders of the drive that show a source read live, on demand: linked outside folders and
// browsers, the whole computer, and live accounts (Gmail, Google Drive, GitHub, Notion,
// Slack). `LiveSource` is the one interface the drive tools reach them through, and a
// `Mount` places one at a drive folder. Sources are shared between threads.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::live {

// A path inside a source: names from the source's own top (empty for the top).
using Names = std::vector<std::string>;

struct LiveEntry {
  std::string name;
  bool is_file = false;
  std::optional<std::uint64_t> size;
  // RFC 3339.
  std::optional<std::string> modified;

  static LiveEntry file(std::string name, std::optional<std::uint64_t> size = std::nullopt,
                        std::optional<std::string> modified = std::nullopt);
  bool operator==(const LiveEntry&) const = default;
};

struct LiveDoc {
  std::string text;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> media_type;
  // Where the item can be opened on the web, when the item itself cannot be handed over.
  std::optional<std::string> link;
  // Named extra values, each held as its JSON text, ordered by name.
  std::map<std::string, std::string> fields;
  bool operator==(const LiveDoc&) const = default;
};

// The words a remote service searches for: all of them, or any one.
struct Terms {
  enum class Form { All, Any };
  Form form = Form::All;
  std::vector<std::string> words;
  bool operator==(const Terms&) const = default;
};

struct LiveQuery {
  Terms terms;
  Names within;
  std::uint64_t limit = 0;
};

struct PatternQuery {
  std::string pattern;
  bool regex = false;
  std::optional<bool> case_sensitive;
  Names within;
  std::uint64_t limit = 0;
};

struct LiveHit {
  Names path;
  std::optional<std::string> text;
  bool operator==(const LiveHit&) const = default;
};

struct LiveFound {
  std::vector<LiveHit> hits;
  // The source stopped at the query's limit: more hits may exist.
  bool at_limit = false;
  bool operator==(const LiveFound&) const = default;
};

// One of a folder's newest items, for sources that know them cheaply.
struct LiveItem {
  Names path;
  LiveEntry entry;
};

// Called once per file of a walk: the file's names inside the source, its real file and a
// flag whose meaning the drive tool and the source agree on.
using WalkVisitor = std::function<void(const Names& names, const std::filesystem::path& real, bool flag)>;

// A source read live. Every source gets an id of its own when it is made, unique within the
// process and never reused, which keys its cached answers.
class LiveSource {
public:
  LiveSource();
  LiveSource(const LiveSource&) = delete;
  LiveSource& operator=(const LiveSource&) = delete;
  virtual ~LiveSource() = default;

  std::uint64_t id() const { return id_; }

  // The short display name, used in call timings and cache keys.
  virtual std::string name() const = 0;
  virtual Result<std::vector<LiveEntry>> list(const Names& folder) const = 0;
  virtual Result<LiveDoc> read(const Names& path) const = 0;
  virtual Result<std::vector<LiveHit>> search(const LiveQuery& query) const = 0;
  // `search` with the at-limit flag set when it gave at least `limit` hits.
  virtual Result<LiveFound> search_found(const LiveQuery& query) const;
  // Absent when the source cannot run pattern searches.
  virtual std::optional<Result<LiveFound>> search_pattern(const PatternQuery& query) const;
  // The path as the source spells it; absent when no such item exists.
  virtual std::optional<Names> real_names(const Names& path) const;
  virtual bool cacheable() const;
  virtual bool cache_lists() const;
  virtual std::optional<std::filesystem::path> local_file(const Names& path) const;
  // Absent when the source cannot be walked file by file; else the problems met on the way.
  virtual std::optional<std::vector<std::string>> walk_all(const WalkVisitor& visit, bool option) const;
  virtual std::optional<std::filesystem::path> local_folder(const Names& path) const;
  virtual std::optional<Result<std::vector<LiveItem>>> newest(const Names& folder, std::size_t count) const;
  // The one entry of an item; by default found in its parent's cached listing.
  virtual Result<LiveEntry> stat(const Names& path) const;

private:
  std::uint64_t id_;
};

// A source shown at a drive folder.
struct Mount {
  VPath at;
  std::shared_ptr<const LiveSource> source;
};

// A drive path inside a mount: the path inside the source as the source spells it, and the
// drive path rebuilt from the mount's folder and those names.
struct LivePath {
  Mount mount;
  Names names;
  VPath path;
};

// The names joined by "/", without a leading slash.
std::string joined(const Names& names);

}  // namespace pemrik_core::live
