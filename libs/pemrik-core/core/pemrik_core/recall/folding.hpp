// Letter case in recall's roots: the forms of a character that lower-case to it (its capital
// and title forms, signs such as the ångström sign, and the capital sigma for both small
// sigmas), and a finder of a lower-cased root in text written in any of those forms. Recall
// looks for the roots of a question with it before any word is lowered.
#pragma once

#include "pemrik_core/search/line_search.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::recall {

// `c` first, then every character that lower-cases to `c` alone (the capital sigma to both
// small sigmas, as it lowers at a word's end).
std::vector<char32_t> forms_of(char32_t c);

// Finds a lower-cased root in text, each of its characters in any of its forms: ASCII letters
// in either case, each other character as `forms_of` gives it. The first characters of the
// root are looked for many places at a time in each of their forms (a few at most), the rest
// compared where those are found. Exact where no character of the text lower-cases to more
// than one or into ASCII (`may_lower_into_ascii`), which the callers tell apart.
class RootFinder {
public:
  // The finders of a root that is not empty, one for each form of its first characters.
  static std::vector<RootFinder> of(std::string_view root);
  // The first place at or after `from` where the root begins, or npos.
  std::size_t find(std::string_view text, std::size_t from) const;

private:
  RootFinder(std::string head, std::shared_ptr<const std::vector<std::vector<char32_t>>> tail);
  bool tail_at(std::string_view text, std::size_t at) const;

  search::WordFinder head_;
  std::size_t head_bytes_;
  // The forms of each character after the head; null when the head is the whole root.
  std::shared_ptr<const std::vector<std::vector<char32_t>>> tail_;
};

}  // namespace pemrik_core::recall
