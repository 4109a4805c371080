// The importers' own patterns over exported text that must match in time linear in the
// text (HTML inside reviews and messages, whole export pages, export file names): RE2, each
// pattern compiled once per process by the module that owns it and shared by all threads.
// Patterns that come from AI apps never come here; they run on the search's PCRE2 and its limits.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace pemrik_core::ingest {

// Unicode white space as the importers' patterns mean `\s`; RE2's own `\s` is ASCII only.
#define PEMRIK_UNICODE_SPACE "[\\t-\\r\\x{85}\\p{Z}]"

class LinearPattern {
public:
  // UTF-8 source in RE2's syntax; inline flags such as (?i) and (?s) choose letter case and
  // line breaks. A pattern that does not compile never matches.
  explicit LinearPattern(std::string_view source);
  ~LinearPattern();
  LinearPattern(const LinearPattern&) = delete;
  LinearPattern& operator=(const LinearPattern&) = delete;

  bool valid() const;
  // Whether the whole text matches.
  bool matches(std::string_view text) const;
  // Whether some part of the text matches.
  bool found_in(std::string_view text) const;
  // The start and end of the first match at or after `from`.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text, std::size_t from = 0) const;
  // Every match, left to right and without overlaps.
  std::vector<std::string_view> all(std::string_view text) const;
  // Every match replaced by the fixed text (no group references).
  std::string replace(std::string_view text, std::string_view with) const;

private:
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace pemrik_core::ingest
