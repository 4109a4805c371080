// The importers' own regular expressions over exported text (citation markers, tool calls,
// activity cells, HTML inside reviews and messages, whole export pages, export file names):
// RE2, so matching stays linear in the text however hostile the export, each pattern
// compiled once per process by the module that owns it and shared by all threads.
// Patterns that come from AI apps never come here; they run on the search's PCRE2 and its limits.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace pemrik_core::ingest {

// Unicode white space as the importers' patterns mean `\s`; RE2's own `\s` is ASCII only.
#define PEMRIK_UNICODE_SPACE "[\\t-\\r\\x{85}\\p{Z}]"

class FixedPattern {
public:
  static constexpr std::size_t kGroups = 9;  // the whole match and groups 1 to 8

  struct Match {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::array<std::size_t, 2 * kGroups> offsets{};
    std::size_t start() const { return offsets[0]; }
    std::size_t end() const { return offsets[1]; }
    bool has(std::size_t group) const { return group < kGroups && offsets[2 * group] != kUnset; }
    // The text of a group, empty when it did not take part.
    std::string_view group(std::string_view subject, std::size_t group) const;
  };

  // UTF-8 source in RE2's syntax; inline flags such as (?i), (?s) and (?m) choose letter
  // case and line breaks. A pattern that does not compile never matches.
  explicit FixedPattern(std::string_view source);
  ~FixedPattern();
  FixedPattern(const FixedPattern&) = delete;
  FixedPattern& operator=(const FixedPattern&) = delete;

  bool valid() const;
  // Whether the whole text matches.
  bool matches(std::string_view text) const;
  // Whether some part of the text matches.
  bool found_in(std::string_view text) const;
  // The first match at or after `from`.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  // The match that starts exactly at `at`.
  std::optional<Match> match_at(std::string_view subject, std::size_t at) const;
  // Every match, left to right and without overlaps.
  std::vector<std::string_view> all(std::string_view subject) const;
  // Every match replaced by what `with` makes of it.
  std::string replace(std::string_view subject,
                      const std::function<std::string(const Match&, std::string_view subject)>& with) const;
  // Every match replaced by the fixed text (no group references).
  std::string replace(std::string_view subject, std::string_view with) const;
  // Every match removed.
  std::string remove(std::string_view subject) const;

private:
  // Calls `each` for every match, left to right; an empty match moves on by one character.
  void each_match(std::string_view subject, const std::function<void(const Match&)>& each) const;

  std::optional<Match> match(std::string_view subject, std::size_t from, bool anchored) const;

  std::unique_ptr<re2::RE2> re_;
};

}  // namespace pemrik_core::ingest
