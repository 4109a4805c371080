// The line matcher of the drive's text search: turns the pattern an AI app sends (plain text,
// or a regular expression in the linear-time dialect the grep tool documents) into a matcher
// that finds matching lines. Used by the text search and by the pattern searches of linked
// folders, browser history and whole-computer folders.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::search {

// The limits every pattern runs under: a pattern that needs more work than this on one piece
// of text ends its search with a `Pattern` error instead of holding a thread.
inline constexpr std::uint32_t kMatchLimit = 20'000'000;
inline constexpr std::uint32_t kDepthLimit = 10'000;
inline constexpr std::uint32_t kHeapLimitKib = 64 * 1024;

// The sentence of a search that hit one of those limits.
inline constexpr std::string_view kTooCostly =
    "the pattern needs too much work to match (it repeats a repeat, like (a+)+) \u2014 "
    "make it simpler or search for plain words";

class LineMatcher {
public:
  enum class Scan { Found, None, TooCostly };

  // Looks for the leftmost match in `text` at or after `from`; `from` is a line start and
  // ^, $ and \b see line feeds as line ends. On Found, `start` and `end` give the match.
  Scan find(std::string_view text, std::size_t from, std::size_t& start, std::size_t& end) const;
  // Whether one line (no line feed in it) matches; `start` is the first match's offset.
  Scan matches_line(std::string_view line, std::size_t& start) const;

  // The plain bytes every match consists of, when the matcher is a case-exact literal.
  const std::optional<std::string>& literal() const { return literal_; }
  bool ignores_case() const { return ignore_case_; }
  // Plain ASCII words of which every match holds one (lower-case when the matcher ignores
  // case), for a fast scan before the pattern runs on a line; empty when there are none.
  const std::vector<std::string>& words() const { return words_; }
  // Whether the pattern is just those words (or one of them), so that a line holding one is
  // a matching line without the pattern running on it.
  bool words_are_pattern() const { return words_are_pattern_; }

private:
  friend Result<LineMatcher> line_matcher(std::string_view, bool, std::optional<bool>);
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
  std::optional<std::string> literal_;
  std::vector<std::string> words_;
  bool words_are_pattern_ = false;
  bool ignore_case_ = false;
};

// Builds the matcher of a pattern: plain text unless `regex`; `case_sensitive` absent means
// smart case (ignore case unless the pattern holds an upper-case letter as literal text).
// A pattern the dialect refuses fails with the `Pattern` error describing the fault.
Result<LineMatcher> line_matcher(std::string_view pattern, bool regex,
                                 std::optional<bool> case_sensitive);

// The regular expression rewritten for PCRE2 (POSIX names, nested classes and the class
// operations &&, -- and ~~ written out in PCRE2's terms), or the sentence saying why the
// dialect refuses it (back-references, look-around, syntax of other engines). Exposed for
// the tests.
Result<std::string> translate_pattern(std::string_view pattern);

// Whether the pattern holds an upper-case letter as literal text (escapes such as \W or
// \p{Lu} are not literal text; letters in brackets are).
bool has_uppercase_literal(std::string_view pattern, bool regex);

}  // namespace pemrik_core::search
