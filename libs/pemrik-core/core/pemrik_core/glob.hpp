// Name globs: the patterns AI apps give find and search, and the whole-computer exclusions of the
// settings. A compiled glob matches one name (or a slash-separated relative path) ignoring
// letter case; `*` and `?` never cross a "/".
#pragma once

#include "pemrik_core/error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace pemrik_core::glob {

struct GlobProgram;

// A compiled glob; cheap to copy.
class Glob {
public:
  bool matches(std::string_view name) const;
  const std::string& pattern() const { return pattern_; }

private:
  friend Result<Glob> compile(std::string_view pattern);
  std::string pattern_;
  std::shared_ptr<const GlobProgram> program_;
};

// Compiles a glob; a malformed one fails with the `Pattern` error
// "error parsing glob '{pattern}': {reason}".
Result<Glob> compile(std::string_view pattern);

}  // namespace pemrik_core::glob
