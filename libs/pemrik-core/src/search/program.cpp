/*
 * Compiles pattern source into a PCRE2 program and builds the match context that bounds the work
 * of running it. The two are separate objects, so a caller has to pass the context to its match
 * calls for the limits to apply.
 */
#include "pemrik_core/search/program.hpp"

#include "pemrik_core/search/pattern.hpp"

namespace pemrik_core::search {

Result<pcre2_code*> compile_program(std::string_view source, bool ignore_case) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  pcre2_set_max_pattern_length(context, 1 << 20);
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE |
                          PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int code_error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                                   &code_error, &offset, context);
  // Needed only while compiling, so it is freed before the result is looked at and neither way out
  // leaks it.
  pcre2_compile_context_free(context);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code_error, buffer, sizeof buffer);
    return fail(error::Pattern{reinterpret_cast<const char*>(buffer)});
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

pcre2_match_context* limited_match_context() {
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  pcre2_set_heap_limit(context, kHeapLimitKib);
  return context;
}

}  // namespace pemrik_core::search
