// The importers' own regular expressions over exported text (citation markers, tool calls,
// activity cells): each compiled once per process with PCRE2 (UTF, UCP, JIT) and run under
// match, depth and heap limits, so a hostile export can slow one match down but never hang
// an import. A match that hits a limit counts as no match.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace pemrik_core::ingest {

class FixedPattern {
public:
  static constexpr std::size_t kGroups = 4;  // the whole match and groups 1 to 3

  struct Match {
    static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::array<std::size_t, 2 * kGroups> offsets{};
    std::size_t start() const { return offsets[0]; }
    std::size_t end() const { return offsets[1]; }
    bool has(std::size_t group) const { return group < kGroups && offsets[2 * group] != kUnset; }
    // The text of a group, empty when it did not take part.
    std::string_view group(std::string_view subject, std::size_t group) const;
  };

  // A pattern that does not compile never matches.
  explicit FixedPattern(std::string_view source);
  ~FixedPattern();
  FixedPattern(const FixedPattern&) = delete;
  FixedPattern& operator=(const FixedPattern&) = delete;

  bool valid() const { return code_ != nullptr; }
  // The first match at or after `from`.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  // Every match, left to right and without overlaps, replaced by what `with` makes of it.
  std::string replace(std::string_view subject,
                      const std::function<std::string(const Match&, std::string_view subject)>& with) const;
  // Every match removed.
  std::string remove(std::string_view subject) const;

private:
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
};

}  // namespace pemrik_core::ingest
