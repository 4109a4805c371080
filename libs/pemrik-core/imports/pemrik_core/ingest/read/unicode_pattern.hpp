// The importers' Perl-style patterns that need what RE2 lacks (Unicode digits, word
// boundaries and case folding; lazy matches over markup): PCRE2 in UTF mode with Unicode
// classes, JIT-compiled once per import and run under the drive search's work limits, so a
// hostile export ends a match with `TooComplex` instead of running on. The Kindle and
// Evernote importers compile theirs here.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::ingest {

class UnicodePattern {
public:
  struct TooComplex {};

  struct Match {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::vector<std::size_t> offsets;  // start and end of the whole match, then of each group
    std::size_t start() const { return offsets[0]; }
    std::size_t end() const { return offsets[1]; }
    bool has(std::size_t group) const { return 2 * group + 1 < offsets.size() && offsets[2 * group] != kUnset; }
    // The text of a group, empty when it did not take part.
    std::string_view group(std::string_view subject, std::size_t group) const;
  };
  using Found = std::expected<std::optional<Match>, TooComplex>;

  // The `Pattern` error with PCRE2's message for source it refuses.
  static Result<UnicodePattern> compile(std::string_view source);

  UnicodePattern(UnicodePattern&&) noexcept;
  UnicodePattern& operator=(UnicodePattern&&) noexcept;
  ~UnicodePattern();

  // The first match starting at or after `from`.
  Found find(std::string_view subject, std::size_t from = 0) const;
  // Every match, left to right and without overlaps, replaced by what `with` makes of it.
  std::expected<std::string, TooComplex> replace(
      std::string_view subject, const std::function<std::string(const Match&, std::string_view subject)>& with) const;

private:
  struct Compiled;
  explicit UnicodePattern(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace pemrik_core::ingest
