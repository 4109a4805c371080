/*
 * Holds one compiled RE2 pattern and answers queries over UTF-8 text in byte offsets. find does
 * the searching for all and replace, which call it again from the end of the last match and step
 * over one whole character after an empty match so that the loop moves on. A pattern that didn't
 * compile is kept as a null pointer, which makes the queries report no match and replace return
 * the text unchanged.
 */
#include "pemrik_core/ingest/linear_pattern.hpp"

#include <re2/re2.h>

namespace pemrik_core::ingest {
namespace {

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

LinearPattern::LinearPattern(std::string_view source) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  re_ = std::make_unique<re2::RE2>(re2::StringPiece(source.data(), source.size()), options);
  if (!re_->ok()) re_.reset();
}

// Defined here because the header only forward-declares RE2, and unique_ptr needs the full type to
// delete it.
LinearPattern::~LinearPattern() = default;

bool LinearPattern::valid() const { return re_ != nullptr; }

bool LinearPattern::matches(std::string_view text) const {
  return re_ && RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool LinearPattern::found_in(std::string_view text) const {
  return re_ && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::optional<std::pair<std::size_t, std::size_t>> LinearPattern::find(std::string_view text, std::size_t from) const {
  if (!re_ || from > text.size()) return std::nullopt;
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  // The whole text goes in with a start offset, not as a cut-off tail, so that ^ and \b at `from`
  // still take the preceding characters into account.
  if (!re_->Match(whole, from, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  const auto start = static_cast<std::size_t>(match.data() - text.data());
  return std::pair{start, start + match.size()};
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> LinearPattern::all(std::string_view text) const {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (auto found = find(text, at)) {
    const auto [start, end] = *found;
    out.push_back(text.substr(start, end - start));
    if (end > start) {
      at = end;
    } else {
      if (end == text.size()) break;
      // An "é" takes two bytes, so an empty match in front of it moves on by 2 and not into its
      // middle.
      at = end + sequence_length(static_cast<unsigned char>(text[end]));
    }
  }
  return out;
}

// Replacing x* by "-" in "axb" gives "-a--b-": the empty matches before "a", before "b" and at the
// end count as well as the "x".
std::string LinearPattern::replace(std::string_view text, std::string_view with) const {
  std::string out;
  std::size_t copied = 0, at = 0;
  while (auto found = find(text, at)) {
    const auto [start, end] = *found;
    out.append(text, copied, start - copied);
    out += with;
    copied = end;
    if (end > start) {
      at = end;
    } else {
      if (end == text.size()) break;
      const auto step = sequence_length(static_cast<unsigned char>(text[end]));
      out.append(text, end, step);
      copied = at = end + step;
    }
  }
  // A cut-off sequence at the end of the text can push `copied` past its size, where append would
  // throw.
  if (copied < text.size()) out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace pemrik_core::ingest
