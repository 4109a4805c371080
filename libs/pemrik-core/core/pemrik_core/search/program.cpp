/*
 * Compiling yields a program without the work limits, so a caller must also pass the limited match
 * context to each match.
 */
#include "pemrik_core/search/program.hpp"

#include "pemrik_core/search/pattern.hpp"

#include <cerrno>

namespace pemrik_core::search {

Result<Program> compile_program(std::string_view source, bool ignore_case) {
  const CompileContext context(pcre2_compile_context_create(nullptr));
  if (!context) return fail(Error::from_errno(ENOMEM));
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  pcre2_set_max_pattern_length(context.get(), 1 << 20);
  // The tolerance for invalid UTF-8 covers only the searched text; a pattern that is itself
  // invalid UTF-8 still fails to compile.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE |
                          PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int code_error = 0;
  PCRE2_SIZE offset = 0;
  Program code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &code_error,
                             &offset, context.get()));
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code_error, buffer, sizeof buffer);
    return fail(error::Pattern{reinterpret_cast<const char*>(buffer)});
  }
  // The result is ignored because a failure leaves the program usable. This changes the program,
  // so it runs before any thread can share it.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

MatchContext limited_match_context() {
  MatchContext context(pcre2_match_context_create(nullptr));
  // Callers must check for null: PCRE2 takes a null context as its default limits.
  if (!context) return context;
  pcre2_set_match_limit(context.get(), kMatchLimit);
  // JIT-compiled matching ignores the depth and heap limits, leaving the match limit to stop it.
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_set_heap_limit(context.get(), kHeapLimitKib);
  return context;
}

}  // namespace pemrik_core::search
