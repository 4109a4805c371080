/*
 * Wraps RE2 so that matches come back as byte offsets into the subject instead of pointers. find
 * and match_at both go through match, while all, replace and remove are built on each_match, which
 * calls find repeatedly. A null re_ stands for a pattern that did not compile, and every matching
 * path tests it first.
 */
#include "pemrik_core/ingest/read/fixed_pattern.hpp"

#include <re2/re2.h>

#include <algorithm>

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

// The subject must be the text the match was made on, since only offsets are kept: offsets 4 and 7
// give the three bytes from 4.
std::string_view FixedPattern::Match::group(std::string_view subject, std::size_t index) const {
  if (!has(index)) return {};
  return subject.substr(offsets[2 * index], offsets[2 * index + 1] - offsets[2 * index]);
}

FixedPattern::FixedPattern(std::string_view source) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  re_ = std::make_unique<re2::RE2>(re2::StringPiece(source.data(), source.size()), options);
  if (!re_->ok()) re_.reset();
}

// Defined here because the header only forward-declares RE2, and unique_ptr needs the complete
// type to delete it.
FixedPattern::~FixedPattern() = default;

bool FixedPattern::valid() const { return re_ != nullptr; }

bool FixedPattern::matches(std::string_view text) const {
  return re_ && RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool FixedPattern::found_in(std::string_view text) const {
  return re_ && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::optional<FixedPattern::Match> FixedPattern::find(std::string_view subject, std::size_t from) const {
  return match(subject, from, false);
}

std::optional<FixedPattern::Match> FixedPattern::match_at(std::string_view subject, std::size_t at) const {
  return match(subject, at, true);
}

std::optional<FixedPattern::Match> FixedPattern::match(std::string_view subject, std::size_t from, bool anchored) const {
  if (!re_ || from > subject.size()) return std::nullopt;
  // A pattern with 2 groups asks for 3 pieces; one with 12 is capped at 9, so groups 9 to 12 are
  // not reported.
  const int groups = std::min<int>(re_->NumberOfCapturingGroups() + 1, static_cast<int>(kGroups));
  std::array<re2::StringPiece, kGroups> found;
  // The whole subject is passed along with a start position, not a cut-off tail, so \b and ^ still
  // see the text before it and offsets count from the subject's beginning.
  if (!re_->Match(re2::StringPiece(subject.data(), subject.size()), from, subject.size(),
                  anchored ? RE2::ANCHOR_START : RE2::UNANCHORED, found.data(), groups))
    return std::nullopt;
  Match out;
  out.offsets.fill(Match::kUnset);
  for (int i = 0; i < groups; ++i) {
    if (found[i].data() == nullptr) continue;  // a group that took no part
    out.offsets[2 * i] = static_cast<std::size_t>(found[i].data() - subject.data());
    out.offsets[2 * i + 1] = out.offsets[2 * i] + found[i].size();
  }
  return out;
}

void FixedPattern::each_match(std::string_view subject, const std::function<void(const Match&)>& each) const {
  std::size_t at = 0;
  while (auto match = find(subject, at)) {
    each(*match);
    if (match->end() > match->start()) {
      at = match->end();
    } else {
      if (match->end() == subject.size()) break;
      // Searching again from the same place would find the same empty match forever. The step
      // covers a whole character, 3 bytes for a lead byte 0xE2, so no search starts inside one. A
      // cut-off last sequence may carry it past the end, where match returns nothing and the loop
      // stops.
      at = match->end() + sequence_length(static_cast<unsigned char>(subject[match->end()]));
    }
  }
}

std::vector<std::string_view> FixedPattern::all(std::string_view subject) const {
  std::vector<std::string_view> out;
  each_match(subject, [&](const Match& match) { out.push_back(match.group(subject, 0)); });
  return out;
}

std::string FixedPattern::replace(std::string_view subject,
                                  const std::function<std::string(const Match&, std::string_view)>& with) const {
  std::string out;
  std::size_t copied = 0;
  each_match(subject, [&](const Match& match) {
    // Copies the gap since the last match. Replacing x* by "-" in "abc" meets empty matches at 0,
    // 1, 2 and 3 and gives "-a-b-c-".
    out.append(subject, copied, match.start() - copied);
    out += with(match, subject);
    copied = match.end();
  });
  if (copied < subject.size()) out.append(subject, copied, std::string_view::npos);
  return out;
}

std::string FixedPattern::replace(std::string_view subject, std::string_view with) const {
  return replace(subject, [&](const Match&, std::string_view) { return std::string(with); });
}

std::string FixedPattern::remove(std::string_view subject) const { return replace(subject, std::string_view()); }

}  // namespace pemrik_core::ingest
