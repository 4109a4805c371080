// The compiled form of the patterns AI apps search the drive with: the text search's line
// matcher and the counting and grouping expressions compile them, and set the work limits
// they run under, in this one way. Only those modules include this (it brings in PCRE2).
#pragma once

#include "pemrik_core/error.hpp"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <memory>
#include <string_view>

namespace pemrik_core::search {

// The PCRE2 objects, each owned and freed with its own function.
struct FreeProgram {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct FreeMatchContext {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct FreeCompileContext {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct FreeJitStack {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
using Program = std::unique_ptr<pcre2_code, FreeProgram>;
using MatchData = std::unique_ptr<pcre2_match_data, FreeMatchData>;
using MatchContext = std::unique_ptr<pcre2_match_context, FreeMatchContext>;
using CompileContext = std::unique_ptr<pcre2_compile_context, FreeCompileContext>;
using JitStack = std::unique_ptr<pcre2_jit_stack, FreeJitStack>;

// PCRE2 source compiled as every drive search compiles it: UTF-8 with Unicode classes,
// invalid UTF-8 never matching, ^ and $ at line feeds, no \C, at most 1 MiB of source; then
// JIT-compiled where it can be (otherwise the interpreter runs, under the same limits).
// PCRE2's own message is the `Pattern` error of source it refuses.
Result<Program> compile_program(std::string_view source, bool ignore_case);

// A new match context that carries the work limits every pattern runs under (kMatchLimit,
// kDepthLimit, kHeapLimitKib).
MatchContext limited_match_context();

}  // namespace pemrik_core::search
