// The regular expressions that counting and grouping runs over files and lines: the caller's
// pattern and sum expression, in the dialect the text search documents, with its work limits.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace pemrik_core::tally {

// One match: the whole match and capture group 1 when it took part.
struct Found {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<std::pair<std::size_t, std::size_t>> group;
};

class Expression {
public:
  // `source` is a regular expression when `regex`, otherwise plain text matched literally.
  static Result<Expression> compile(std::string_view source, bool regex, bool ignore_case);
  // A fixed expression of the program, written for PCRE2 as it stands.
  static Result<Expression> compile_fixed(std::string_view source, bool ignore_case);
  // The first match at or after `from`; nothing when there is none or it needs too much
  // work, which also sets `too_costly` when given.
  std::optional<Found> find(std::string_view text, std::size_t from = 0, bool* too_costly = nullptr) const;

private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

}  // namespace pemrik_core::tally
