// The records the drive tools hand back: the MCP server and the Ask agent render them for AI
// apps, and the desktop sends them to its front end as JSON. Plain values, owned by the caller.
#pragma once

#include "pemrik_core/photo_info.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::walk {

enum class Kind : std::uint8_t { Folder = 0, File = 1 };
// Where a file's text comes from: the file itself, extracted and cached, or a live source.
enum class TextSource : std::uint8_t { Original = 0, Extracted = 1, Live = 2 };

std::string_view to_string(Kind kind);
std::string_view to_string(TextSource source);

// One row of a listing or a find result.
struct Entry {
  VPath path;
  std::string name;
  Kind kind = Kind::File;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  bool searchable = false;
  bool live = false;
  // What a found photo says about itself; set by photo search only.
  std::optional<PhotoInfo> photo;
  bool operator==(const Entry&) const = default;
};

// A window of lines of a file's text. The lines are kept one after another in one text, each
// as it is shown (a line past the width cut and ended with "\u2026"), with where each ends, so a
// window of hundreds of lines takes two allocations rather than one a line.
struct CatResult {
  VPath path;
  TextSource source = TextSource::Original;
  std::uint64_t start_line = 1;
  std::uint64_t total_lines = 0;
  bool truncated = false;

  std::size_t line_count() const { return ends_.size(); }
  std::string_view line(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(shown_).substr(start, ends_[index] - start);
  }
  // The bytes of all the lines shown.
  std::size_t shown_bytes() const { return shown_.size(); }
  // A copy of each line shown.
  std::vector<std::string> lines() const;
  // Room for `lines` more lines of `bytes` bytes in all.
  void reserve(std::size_t lines, std::size_t bytes);
  // Adds a line shown as `text`, and "\u2026" after it when it was cut.
  void add_line(std::string_view text, bool cut = false);
  bool operator==(const CatResult&) const = default;

private:
  std::string shown_;
  std::vector<std::size_t> ends_;
};

// The details of one drive path. Header values are kept as JSON texts, ordered by key.
struct Stat {
  VPath path;
  Kind kind = Kind::Folder;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> vault;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> file_type;
  std::optional<TextSource> text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> items;
  std::optional<std::string> link;
  bool operator==(const Stat&) const = default;
};

struct ServiceUsage {
  std::string service;
  std::uint64_t accounts = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const ServiceUsage&) const = default;
};

struct VaultUsage {
  std::string id;
  std::string name;
  bool isolated = false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<ServiceUsage> services;
  bool operator==(const VaultUsage&) const = default;
};

// `calendar::local_time_text` for the rows of one listing, whose files are often saved in the same
// second: a second given again is not converted again.
class LocalTimes {
public:
  const std::optional<std::string>& text(std::int64_t seconds);

private:
  std::optional<std::int64_t> seconds_;
  std::optional<std::string> text_;
};

// JSON forms for the front end: fields in record order, absent and false flags left out.
nlohmann::ordered_json to_json(const Entry& entry);
nlohmann::ordered_json to_json(const CatResult& result);
nlohmann::ordered_json to_json(const Stat& stat);
nlohmann::ordered_json to_json(const ServiceUsage& usage);
nlohmann::ordered_json to_json(const VaultUsage& usage);

}  // namespace pemrik_core::walk
