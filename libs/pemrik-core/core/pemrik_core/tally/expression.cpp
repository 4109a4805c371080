/*
 * Compiles patterns with PCRE2 and runs them over text, giving byte offsets into that text. Plain
 * text is escaped and a caller's regular expression translated, and both then go through
 * compile_fixed. Copies of an Expression share one compiled program, while match data is kept per
 * thread, so threads can search with the same expression at once.
 */
#include "pemrik_core/tally/expression.hpp"

#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/program.hpp"

#include <string>

namespace pemrik_core::tally {

struct Expression::Code {
  search::Program code;
};

namespace {

// Per thread: match data with room for group 1, and the work limits of the text search.
struct ThreadMatch {
  search::MatchData data{pcre2_match_data_create(16, nullptr)};
  search::MatchContext context = search::limited_match_context();
};

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay bare, so no backslash splits a UTF-8 sequence; "a.b" becomes "a\.b".
    const bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '_';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Result<Expression> Expression::compile(std::string_view source, bool regex, bool ignore_case) {
  if (!regex) return compile_fixed(escape(source), ignore_case);
  auto translated = search::translate_pattern(source);
  if (!translated) return std::unexpected(translated.error());
  return compile_fixed(*translated, ignore_case);
}

Result<Expression> Expression::compile_fixed(std::string_view pattern, bool ignore_case) {
  auto code = search::compile_program(pattern, ignore_case);
  if (!code) return std::unexpected(code.error());
  auto owned = std::make_shared<Code>();
  owned->code = std::move(*code);
  Expression expression;
  expression.code_ = std::move(owned);
  return expression;
}

std::optional<Found> Expression::find(std::string_view text, std::size_t from, bool* too_costly) const {
  // PCRE2 answers an offset past the end with an error, which would be taken below for too much
  // work.
  if (from > text.size()) return std::nullopt;
  thread_local ThreadMatch m;
  const int rc = pcre2_match(code_->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, m.data.get(),
                             m.context.get());
  if (rc < 0) {
    if (too_costly && rc != PCRE2_ERROR_NOMATCH && rc != PCRE2_ERROR_PARTIAL) *too_costly = true;
    return std::nullopt;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data.get());
  Found found;
  found.start = ov[0];
  // A \K inside a lookahead can put the start after the end; the match is then given as empty.
  found.end = ov[1] < ov[0] ? ov[0] : ov[1];
  // rc is one more than the highest group set, or 0 when the groups outnumber the 16 pairs. For
  // "(a)|(b)" on "b" it is 3 while group 1 is unset, so both checks are needed.
  if ((rc == 0 || rc >= 2) && ov[2] != PCRE2_UNSET && ov[3] >= ov[2]) found.group = std::pair{ov[2], ov[3]};
  return found;
}

}  // namespace pemrik_core::tally
