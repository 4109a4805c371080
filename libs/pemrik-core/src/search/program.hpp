// The compiled form of the patterns AI apps search the drive with: the text search's line
// matcher and the counting and grouping expressions compile them, and set the work limits
// they run under, in this one way. Only those modules include this (it brings in PCRE2).
#pragma once

#include "pemrik_core/error.hpp"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <string_view>

namespace pemrik_core::search {

// PCRE2 source compiled as every drive search compiles it: UTF-8 with Unicode classes,
// invalid UTF-8 never matching, ^ and $ at line feeds, no \C, at most 1 MiB of source; then
// JIT-compiled where it can be (otherwise the interpreter runs, under the same limits). The
// caller owns the program and frees it with pcre2_code_free. PCRE2's own message is the
// `Pattern` error of source it refuses.
Result<pcre2_code*> compile_program(std::string_view source, bool ignore_case);

// A new match context that carries the work limits every pattern runs under (kMatchLimit,
// kDepthLimit, kHeapLimitKib); the caller frees it with pcre2_match_context_free.
pcre2_match_context* limited_match_context();

}  // namespace pemrik_core::search
