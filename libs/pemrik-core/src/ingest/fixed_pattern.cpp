/*
 * Wraps one PCRE2 pattern so that callers deal only in byte offsets and strings. The constructor
 * compiles the pattern and puts the limits in a match context; `find` runs a single match, and
 * `replace` and `remove` are built on repeated calls of it. The object does not change after
 * construction, so threads can share an instance: match data belongs to one call and the JIT stack
 * to one thread.
 */
#include "pemrik_core/ingest/fixed_pattern.hpp"

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, which
// the `_8` types declared in the header belong to.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace pemrik_core::ingest {
namespace {

constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
// PCRE2 takes this limit in KiB, so the value means 64 MiB, whereas `kJitStack` is in bytes and
// means 1 MiB.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStack = 1024 * 1024;

struct FreeJitStack {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

// Each thread matches on a JIT stack of its own.
pcre2_jit_stack* thread_jit_stack(void*) {
  // Starts at 32 KiB, can grow to `kJitStack` and is freed when the thread ends. If creation
  // fails, the null result makes PCRE2 use its default 32 KiB of machine stack.
  thread_local std::unique_ptr<pcre2_jit_stack, FreeJitStack> stack(
      pcre2_jit_stack_create(32 * 1024, kJitStack, nullptr));
  return stack.get();
}

struct FreeMatchData {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

std::string_view FixedPattern::Match::group(std::string_view subject, std::size_t index) const {
  if (!has(index)) return {};
  // Offsets count bytes and come in start and end pairs: group 1 with offsets[2] = 5 and
  // offsets[3] = 9 gives substr(5, 4). The subject must be the one the match was found in.
  return subject.substr(offsets[2 * index], offsets[2 * index + 1] - offsets[2 * index]);
}

FixedPattern::FixedPattern(std::string_view source) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 still match in its valid stretches.
  // Without it such a subject makes the match call fail, which `find` would report as no match.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code_ == nullptr) return;
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs, under the same limits
  context_ = pcre2_match_context_create(nullptr);
  // Without a context the limits could not be set, so the pattern is given up and `valid` turns
  // false rather than matching without them.
  if (context_ == nullptr) {
    pcre2_code_free(code_);
    code_ = nullptr;
    return;
  }
  pcre2_set_match_limit(context_, kMatchLimit);
  pcre2_set_depth_limit(context_, kDepthLimit);
  pcre2_set_heap_limit(context_, kHeapLimitKiB);
  pcre2_jit_stack_assign(context_, thread_jit_stack, nullptr);
}

FixedPattern::~FixedPattern() {
  if (context_ != nullptr) pcre2_match_context_free(context_);
  if (code_ != nullptr) pcre2_code_free(code_);
}

std::optional<FixedPattern::Match> FixedPattern::find(std::string_view subject, std::size_t from) const {
  // A `from` equal to the size is allowed, so an empty match at the very end can be found.
  if (code_ == nullptr || from > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, FreeMatchData> data(pcre2_match_data_create_from_pattern(code_, nullptr));
  if (!data) return std::nullopt;
  const int found = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                                data.get(), context_);
  if (found < 0) return std::nullopt;  // no match, or a limit was reached
  Match out;
  out.offsets.fill(Match::kUnset);
  const auto* vector = pcre2_get_ovector_pointer(data.get());
  // The count includes the whole match: a pattern with one group has 2 pairs, and groups 2 and 3
  // stay `kUnset`. Groups past the third are dropped.
  const auto pairs = std::min<std::uint32_t>(pcre2_get_ovector_count(data.get()), kGroups);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    if (vector[2 * i] == PCRE2_UNSET) continue;
    out.offsets[2 * i] = vector[2 * i];
    out.offsets[2 * i + 1] = vector[2 * i + 1];
  }
  return out;
}

std::string FixedPattern::replace(
    std::string_view subject, const std::function<std::string(const Match&, std::string_view)>& with) const {
  std::string out;
  std::size_t copied = 0, at = 0;
  while (at <= subject.size()) {
    // The whole subject goes in with an offset, not a cut-off tail, so lookbehinds and anchors
    // still see the text before `at`.
    const auto match = find(subject, at);
    if (!match) break;
    out.append(subject.substr(copied, match->start() - copied));
    out += with(*match, subject);
    copied = match->end();
    if (match->end() > match->start()) {
      at = match->end();
    } else {
      // An empty match moves on by one whole character.
      at = match->end() + 1;
      while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) ++at;
      // Copies the character stepped over, which no match consumed. After an empty match before
      // "é" (C3 A9) at 0, `at` goes to 1, then past the continuation byte to 2, and both bytes are
      // copied. After one at the end, `at` is size + 1, which ends the loop.
      if (at <= subject.size()) out.append(subject.substr(copied, at - copied)), copied = at;
    }
  }
  if (copied < subject.size()) out.append(subject.substr(copied));
  return out;
}

std::string FixedPattern::remove(std::string_view subject) const {
  return replace(subject, [](const Match&, std::string_view) { return std::string(); });
}

}  // namespace pemrik_core::ingest
