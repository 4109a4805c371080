/*
 * Wraps a PCRE2 program with the match data and limited context it runs with, and offers search
 * and replacement over byte offsets. `compile` builds all three together, `find` runs one match
 * and copies its offsets out, and `replace` repeats `find` across the subject. Each `find`
 * overwrites the same match data although it is const, so one pattern must not be used by two
 * threads at once.
 */
#include "pemrik_core/ingest/read/unicode_pattern.hpp"

#include "pemrik_core/search/program.hpp"

namespace pemrik_core::ingest {

struct UnicodePattern::Compiled {
  search::Program code;
  search::MatchData data;
  search::MatchContext context;
};

std::string_view UnicodePattern::Match::group(std::string_view subject, std::size_t group) const {
  if (!has(group)) return {};
  return subject.substr(offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
}

UnicodePattern::UnicodePattern(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
// Defined here, where `Compiled` is a complete type; the header only declares it, and `unique_ptr`
// needs the full type to delete it.
UnicodePattern::UnicodePattern(UnicodePattern&&) noexcept = default;
UnicodePattern& UnicodePattern::operator=(UnicodePattern&&) noexcept = default;
UnicodePattern::~UnicodePattern() = default;

Result<UnicodePattern> UnicodePattern::compile(std::string_view source) {
  auto code = search::compile_program(source, false);
  if (!code) return fail(code.error());
  auto compiled = std::make_unique<Compiled>();
  // Sized from the program, so there is room for every group; this must come before the program is
  // moved away below.
  compiled->data.reset(pcre2_match_data_create_from_pattern(code->get(), nullptr));
  compiled->context = search::limited_match_context();
  if (!compiled->data || !compiled->context) return fail(Error::from_errno(ENOMEM));
  compiled->code = std::move(*code);
  return UnicodePattern(std::move(compiled));
}

UnicodePattern::Found UnicodePattern::find(std::string_view subject, std::size_t from) const {
  if (from > subject.size()) return std::nullopt;
  auto& c = *compiled_;
  // The whole subject is passed with a start offset, not cut at `from`, so lookbehinds and word
  // boundaries still see the text before it.
  const int got = pcre2_match(c.code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                              c.data.get(), c.context.get());
  if (got == PCRE2_ERROR_NOMATCH || got == PCRE2_ERROR_PARTIAL) return std::nullopt;
  // Any other negative result, such as reaching a match limit, ends up here.
  if (got < 0) return std::unexpected(TooComplex{});
  const auto pairs = pcre2_get_ovector_count(c.data.get());
  const auto* ovector = pcre2_get_ovector_pointer(c.data.get());
  Match match;
  match.offsets.resize(2 * pairs, Match::kUnset);
  for (std::size_t i = 0; i < 2 * pairs; ++i)
    match.offsets[i] = ovector[i] == PCRE2_UNSET ? Match::kUnset : static_cast<std::size_t>(ovector[i]);
  return match;
}

std::expected<std::string, UnicodePattern::TooComplex> UnicodePattern::replace(
    std::string_view subject, const std::function<std::string(const Match&, std::string_view)>& with) const {
  std::string out;
  std::size_t copied = 0, at = 0;
  while (at <= subject.size()) {
    auto found = find(subject, at);
    if (!found) return std::unexpected(found.error());
    if (!*found) break;
    const auto& match = **found;
    // Replacing empty matches in "ab" with "-" gives "-a-b-": the character stepped over after an
    // empty match is copied here before the next replacement, or by the final append.
    out.append(subject, copied, match.start() - copied);
    out += with(match, subject);
    copied = match.end();
    if (match.end() > match.start()) {
      at = match.end();
      continue;
    }
    // An empty match moves on by one whole character.
    at = match.end() + 1;
    while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) ++at;
  }
  out.append(subject, std::min(copied, subject.size()));
  return out;
}

}  // namespace pemrik_core::ingest
