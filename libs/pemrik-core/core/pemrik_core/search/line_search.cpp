#include "pemrik_core/search/line_search.hpp"

#include "pemrik_core/cpu.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define PEMRIK_AVX2 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::search {
namespace {

constexpr std::size_t kChunk = 256 * 1024;
// One pattern call sees at most this much text (up to the next line end), so the match
// limit bounds the work per piece of text and not per file.
constexpr std::size_t kSegment = 64 * 1024;
// A file is read no further than this when a single line would not fit in the buffer, and
// a UTF-16 file (turned into UTF-8 whole) no further than this at all: several threads
// read at once, so memory stays bounded whatever the drive holds.
constexpr std::size_t kMaxBuffer = extract::kMaxDocument;

// UTF-16 (with its mark already taken off) as UTF-8; bad sequences become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  const auto put = [&](std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (i < bytes.size()) put(0xFFFD);
  return out;
}

#if defined(PEMRIK_AVX2)
using cpu::has_avx2;

// `any_high_bit` 32 bytes at a time from `i`.
__attribute__((target("avx2"))) bool any_high_bit_wide(const char* from, std::size_t size, std::size_t& i) {
  __m256i seen = _mm256_setzero_si256();
  for (; i + 32 <= size; i += 32) seen = _mm256_or_si256(seen, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  return _mm256_movemask_epi8(seen) != 0;
}

// `find_nul` 64 bytes at a time from `i`, which stops at the step that holds a NUL.
__attribute__((target("avx2"))) void find_nul_wide(const char* from, std::size_t size, std::size_t& i, bool& high) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i seen = zero;
  for (; i + 64 <= size; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 32));
    seen = _mm256_or_si256(seen, _mm256_or_si256(a, b));
    const __m256i nul = _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), zero);
    if (!_mm256_testz_si256(nul, nul)) break;
  }
  if (_mm256_movemask_epi8(seen) != 0) high = true;
}
#endif

// Whether any byte is not ASCII: only such text can hold a letter that matches an ASCII
// letter with case ignored (the Kelvin sign, the long s).
bool any_high_bit(const char* from, std::size_t size) {
  std::size_t i = 0;
#if defined(PEMRIK_AVX2)
  if (has_avx2() && any_high_bit_wide(from, size, i)) return true;
#endif
  std::uint64_t seen = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, from + i, 8);
    seen |= w;
  }
  for (; i < size; ++i) seen |= static_cast<unsigned char>(from[i]);
  return (seen & 0x8080808080808080ULL) != 0;
}

// The offset of the first NUL in [from, from + size), or size when there is none; sets
// `high` when a byte before it (or a few after it) is not ASCII. One pass for the two
// questions every file's text is asked.
std::size_t find_nul(const char* from, std::size_t size, bool& high) {
  std::size_t i = 0;
#if defined(PEMRIK_AVX2)
  if (has_avx2()) find_nul_wide(from, size, i, high);
#endif
  const void* nul = std::memchr(from + i, 0, size - i);
  const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - from) : size;
  if (!high && any_high_bit(from + i, end - i)) high = true;
  return end;
}

// The line feeds in [from, to), sixteen bytes at a time: line numbers are counted this way
// for every hit, so a byte at a time would cost more than the search itself.
std::uint64_t count_newlines(const char* from, const char* to) {
  std::uint64_t count = 0;
#if defined(__SSE2__)
  // Each byte lane counts its own line feeds (a match is -1, subtracted), summed before a
  // lane could pass 255: no population count, which this build may only have as a call.
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const auto total = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  };
  __m128i lanes = zero;
  int rounds = 0;
  for (; to - from >= 16; from += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, feed));
    if (++rounds == 255) {
      count += total(lanes);
      lanes = zero;
      rounds = 0;
    }
  }
  count += total(lanes);
#endif
  return count + static_cast<std::uint64_t>(std::count(from, to, '\n'));
}

// How common a byte is in everyday text (higher is more common): the word search looks
// for its two rarest bytes together and compares the word around each hit.
int commonness(unsigned char c) {
  static const std::string_view kByFrequency = " etaoinshrdlcumwfgypbvkjxqz";
  const auto at = kByFrequency.find(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (at != std::string_view::npos) return 100 - static_cast<int>(at);
  return c >= 0x80 ? 30 : 50;  // digits, marks and other bytes: in between
}

// The offsets of the two bytes of a word that the search looks for (the same one for a
// word of one byte).
struct WordKey {
  std::size_t rare = 0;
  std::size_t second = 0;
  // With case ignored, 0x20 for a key byte that is a letter: or'ed into the text's byte
  // there, it makes a capital its small letter and leaves the small one.
  char fold_rare = 0;
  char fold_second = 0;
  bool fold = false;  // case is ignored (the word is in small letters)
};

char fold_bit(char c, bool fold) { return fold && c >= 'a' && c <= 'z' ? 0x20 : 0; }

WordKey word_key(std::string_view word, bool fold) {
  WordKey key;
  const auto rank = [&](std::size_t i) { return commonness(static_cast<unsigned char>(word[i])); };
  for (std::size_t i = 1; i < word.size(); ++i)
    if (rank(i) < rank(key.rare)) key.rare = i;
  key.second = key.rare;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == word[key.rare]) continue;
    if (key.second == key.rare || rank(i) < rank(key.second)) key.second = i;
  }
  key.fold_rare = fold_bit(word[key.rare], fold);
  key.fold_second = fold_bit(word[key.second], fold);
  key.fold = fold;
  return key;
}

// The keys of a matcher's words, kept per thread from file to file while the words stay the
// same, and whether a word holds a k or an s (which a letter outside ASCII may match).
struct Keys {
  std::vector<std::string> words;
  bool fold = false;
  std::vector<WordKey> keys;
  bool k = false;
  bool s = false;
};

const Keys& keys_of(const std::vector<std::string>& words, bool fold) {
  thread_local Keys kept;
  if (kept.fold != fold || kept.words != words) {
    kept.words = words;
    kept.fold = fold;
    kept.keys.clear();
    for (const auto& word : words) kept.keys.push_back(word_key(word, fold));
    const auto holds = [&](char c) {
      return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.find(c) != std::string::npos; });
    };
    kept.k = holds('k');
    kept.s = holds('s');
  }
  return kept;
}

bool word_at(const char* hay, std::size_t start, std::string_view word, bool fold) {
  if (!fold)
    return hay[start] == word.front() && hay[start + word.size() - 1] == word.back() &&
           std::memcmp(hay + start, word.data(), word.size()) == 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = hay[start + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

#if defined(PEMRIK_AVX2)
// The starts in [at, at + 32) where both key bytes of a word are in place.
__attribute__((target("avx2"))) inline __m256i key_hits(const char* hay, std::size_t at, WordKey key, __m256i first,
                                                        __m256i other, __m256i fold_first, __m256i fold_other) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + at + key.rare));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + at + key.second));
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, fold_first), first),
                          _mm256_cmpeq_epi8(_mm256_or_si256(b, fold_other), other));
}

// The first of the starts `bits` marks from `start` where the word is, or npos.
inline std::size_t word_among(const char* hay, std::size_t start, std::uint64_t bits, std::string_view word, bool fold) {
  while (bits) {
    const std::size_t at = start + static_cast<std::size_t>(__builtin_ctzll(bits));
    if (word_at(hay, at, word, fold)) return at;
    bits &= bits - 1;
  }
  return std::string::npos;
}

// The two-byte look of `find_word` 64 and then 32 starts at a time, from `start` while a
// whole step of starts is left before `last`: gives the first start where the word is, or
// npos with `start` at the first start not looked at.
__attribute__((target("avx2"))) std::size_t find_word_wide(const char* hay, std::size_t& start, std::size_t last,
                                                           std::string_view word, WordKey key) {
  const __m256i first = _mm256_set1_epi8(word[key.rare]);
  const __m256i other = _mm256_set1_epi8(word[key.second]);
  const __m256i fold_first = _mm256_set1_epi8(key.fold_rare);
  const __m256i fold_other = _mm256_set1_epi8(key.fold_second);
  // Two steps per round, their hits tested together: hits are rare.
  for (; start + 63 <= last; start += 64) {
    const __m256i low = key_hits(hay, start, key, first, other, fold_first, fold_other);
    const __m256i high = key_hits(hay, start + 32, key, first, other, fold_first, fold_other);
    const __m256i both = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(both, both)) continue;
    const std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
    if (const std::size_t at = word_among(hay, start, bits, word, key.fold); at != std::string::npos) return at;
  }
  for (; start + 31 <= last; start += 32) {
    const __m256i hits = key_hits(hay, start, key, first, other, fold_first, fold_other);
    const std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    if (const std::size_t at = word_among(hay, start, bits, word, key.fold); at != std::string::npos) return at;
  }
  return std::string::npos;
}
#endif

// The first place at or after `from` where `word` occurs in `hay` (in any case of its
// letters where the key folds), or npos.
std::size_t find_word(const char* hay, std::size_t size, std::size_t from, std::string_view word, WordKey key) {
  if (word.size() > size || from > size - word.size()) return std::string::npos;
  const std::size_t last = size - word.size();  // the last possible start
  std::size_t start = from;
  if (key.second != key.rare || key.fold_rare) {
#if defined(PEMRIK_AVX2)
    if (has_avx2()) {
      if (const std::size_t at = find_word_wide(hay, start, last, word, key); at != std::string::npos) return at;
    }
#endif
#if defined(__SSE2__)
    // Sixteen starts at a time where both bytes are in place, then the whole word.
    const __m128i first = _mm_set1_epi8(word[key.rare]);
    const __m128i other = _mm_set1_epi8(word[key.second]);
    const __m128i fold_first = _mm_set1_epi8(key.fold_rare);
    const __m128i fold_other = _mm_set1_epi8(key.fold_second);
    for (; start + 15 <= last; start += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + start + key.rare));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + start + key.second));
      auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_cmpeq_epi8(_mm_or_si128(a, fold_first), first), _mm_cmpeq_epi8(_mm_or_si128(b, fold_other), other))));
      while (bits) {
        const std::size_t at = start + static_cast<std::size_t>(__builtin_ctz(bits));
        if (word_at(hay, at, word, key.fold)) return at;
        bits &= bits - 1;
      }
    }
#endif
    for (; start <= last; ++start)
      if ((hay[start + key.rare] | key.fold_rare) == word[key.rare] &&
          (hay[start + key.second] | key.fold_second) == word[key.second] && word_at(hay, start, word, key.fold))
        return start;
    return std::string::npos;
  }
  // One byte that is not a letter, or whose case matters: memchr finds it.
  const char wanted = word[key.rare];
  std::size_t at = start + key.rare;
  while (at < size) {
    const void* hit = std::memchr(hay + at, wanted, size - at);
    if (!hit) return std::string::npos;
    const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - hay);
    const std::size_t begin = k - key.rare;
    if (begin > last) return std::string::npos;
    if (word_at(hay, begin, word, key.fold)) return begin;
    at = k + 1;
  }
  return std::string::npos;
}

// The walk over one buffer of whole lines. Offsets are into the buffer, whose first byte
// always starts a line; line numbers are counted on from a cursor.
class Scanner {
public:
  Scanner(const LineMatcher& matcher, unsigned context, const LineReceiver& receive)
      : matcher_(matcher), context_(context), receive_(receive) {}

  enum class Step { More, Stop, TooCostly };

  // The text given from now on is known to be all ASCII.
  void all_ascii(bool ascii) { ascii_ = ascii; }

  // Searches the whole lines in [pos_, region_end) of `data`.
  Step scan(const char* data, std::size_t region_end) {
    data_ = data;
    if (!matcher_.words().empty() && pos_ < region_end) {
      if (auto step = scan_words(region_end)) return *step;
    }
    while (pos_ < region_end) {
      std::size_t seg_end = region_end;
      if (region_end - pos_ > kSegment) {
        const void* nl = std::memchr(data + pos_ + kSegment, '\n', region_end - pos_ - kSegment);
        seg_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1 : region_end;
      }
      const std::string_view subject(data, seg_end);
      std::size_t start = 0, end = 0;
      const auto scan = matcher_.find(subject, pos_, start, end);
      if (scan == LineMatcher::Scan::TooCostly) return Step::TooCostly;
      // A match at the very end of the piece after its last line feed is not inside a line.
      if (scan == LineMatcher::Scan::None || (start >= seg_end && data[seg_end - 1] == '\n')) {
        if (!pass(seg_end)) return Step::Stop;
        continue;
      }
      if (const auto step = at_candidate(start, seg_end, !matcher_.literal()); step != Step::More) return step;
    }
    return Step::More;
  }

  // Keeps what the next buffer needs: the lines that may still be shown before a later match,
  // and everything not searched yet. Gives the offset from which the buffer is kept.
  std::size_t keep_from(std::size_t len) {
    std::size_t keep = pos_;
    for (unsigned k = 0; k < context_ && keep > emitted_; ++k) {
      const void* nl = keep >= 2 ? memrchr(data_ + emitted_, '\n', keep - 1 - emitted_) : nullptr;
      keep = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_) + 1 : emitted_;
    }
    (void)len;
    return keep;
  }

  void shifted(std::size_t by) {
    line_number(by);
    cursor_ = 0;
    pos_ -= by;
    emitted_ = emitted_ > by ? emitted_ - by : 0;
  }

private:
  // A possible match at `start`: its line is a match when it matches on its own (`verify`)
  // or the matcher's hits always lie inside one line.
  Step at_candidate(std::size_t start, std::size_t seg_end, bool verify) {
    const char* data = data_;
    std::size_t line_start = pos_;
    if (start > pos_) {
      const void* nl = memrchr(data + pos_, '\n', start - pos_);
      if (nl) line_start = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    }
    const void* nl = std::memchr(data + start, '\n', seg_end - start);
    const std::size_t line_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : seg_end;
    const std::size_t next = nl ? line_end + 1 : seg_end;
    const std::string_view line(data + line_start, line_end - line_start);
    if (verify) {
      // The match may run over a line feed: the line must match on its own.
      std::size_t at = 0;
      const auto own = matcher_.matches_line(line, at);
      if (own == LineMatcher::Scan::TooCostly) return Step::TooCostly;
      if (own == LineMatcher::Scan::None) return pass(next) ? Step::More : Step::Stop;
    }
    if (!pass(line_start) || !before_context(line_start)) return Step::Stop;
    const std::uint64_t number = line_number(line_start);
    if (!receive_(FoundLine{number, line, false})) return Step::Stop;
    pos_ = emitted_ = next;
    after_left_ = context_;
    return Step::More;
  }

  // The fast route for patterns whose matches hold one of a few plain words: find the next
  // place where one of the words occurs (in any case of its letters when case is ignored),
  // then let the pattern check that line, unless the pattern is those words. Gives nothing
  // when the region must go through the pattern instead.
  std::optional<Step> scan_words(std::size_t region_end) {
    const auto& words = matcher_.words();
    const std::size_t base = pos_;
    const char* hay = data_ + base;
    const std::size_t size = region_end - base;
    const Keys& keys = keys_of(words, matcher_.ignores_case());
    // The Kelvin sign and the long s match k and s when case is ignored; the look for the
    // words would miss them. Text that is all ASCII holds neither.
    if (matcher_.ignores_case() && (keys.k || keys.s) && !ascii_ && any_high_bit(hay, size)) {
      if ((keys.k && find_word(hay, size, 0, "\xE2\x84\xAA", WordKey{2, 0}) != std::string::npos) ||
          (keys.s && find_word(hay, size, 0, "\xC5\xBF", WordKey{1, 0}) != std::string::npos))
        return std::nullopt;
    }
    constexpr std::size_t kNone = std::string::npos;
    next_hit_.assign(words.size(), 0);
    known_.assign(words.size(), false);
    std::vector<bool>& known = known_;
    while (pos_ < region_end) {
      std::size_t first = kNone;
      for (std::size_t w = 0; w < words.size(); ++w) {
        if (!known[w] || (next_hit_[w] != kNone && next_hit_[w] < pos_)) {
          const std::size_t hit = find_word(hay, size, pos_ - base, words[w], keys.keys[w]);
          next_hit_[w] = hit == kNone ? kNone : base + hit;
          known[w] = true;
        }
        first = std::min(first, next_hit_[w]);
      }
      if (first == kNone) {
        if (!pass(region_end)) return Step::Stop;
        break;
      }
      if (const auto step = at_candidate(first, region_end, !matcher_.words_are_pattern()); step != Step::More)
        return step;
    }
    return Step::More;
  }

  // Moves over lines that do not match up to `to` (a line start), handing over the after
  // context still owed to the last match.
  bool pass(std::size_t to) {
    while (after_left_ > 0 && pos_ < to) {
      const void* nl = std::memchr(data_ + pos_, '\n', to - pos_);
      const std::size_t line_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_) : to;
      const std::uint64_t number = line_number(pos_);
      if (!receive_(FoundLine{number, std::string_view(data_ + pos_, line_end - pos_), true})) return false;
      pos_ = emitted_ = nl ? line_end + 1 : to;
      --after_left_;
    }
    pos_ = to;
    return true;
  }

  bool before_context(std::size_t line_start) {
    if (context_ == 0 || line_start <= emitted_) return true;
    std::size_t first = line_start;
    for (unsigned k = 0; k < context_ && first > emitted_; ++k) {
      const void* nl = first >= 2 && first - 1 > emitted_ ? memrchr(data_ + emitted_, '\n', first - 1 - emitted_) : nullptr;
      first = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_) + 1 : emitted_;
    }
    std::uint64_t number = line_number(first);
    while (first < line_start) {
      const void* nl = std::memchr(data_ + first, '\n', line_start - first);
      const std::size_t line_end = static_cast<std::size_t>(static_cast<const char*>(nl) - data_);
      if (!receive_(FoundLine{number++, std::string_view(data_ + first, line_end - first), true})) return false;
      first = line_end + 1;
    }
    return true;
  }

  // The number of the line starting at `offset`, counted from the last offset asked.
  std::uint64_t line_number(std::size_t offset) {
    if (offset >= cursor_)
      cursor_line_ += count_newlines(data_ + cursor_, data_ + offset);
    else
      cursor_line_ -= count_newlines(data_ + offset, data_ + cursor_);
    cursor_ = offset;
    return cursor_line_ + 1;
  }

  const LineMatcher& matcher_;
  unsigned context_;
  const LineReceiver& receive_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t emitted_ = 0;
  unsigned after_left_ = 0;
  std::size_t cursor_ = 0;
  std::uint64_t cursor_line_ = 0;  // lines before data_[cursor_]
  std::vector<std::size_t> next_hit_;
  std::vector<bool> known_;  // which words' next hits are in next_hit_
  bool ascii_ = false;
};

LineSearchEnd finish(Scanner::Step step) {
  return step == Scanner::Step::TooCostly ? LineSearchEnd::TooCostly : LineSearchEnd::Done;
}

LineSearchEnd search_whole(const LineMatcher& matcher, std::string_view text, unsigned context,
                           const LineReceiver& receive) {
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
  if (text.empty()) return LineSearchEnd::Done;
  Scanner scanner(matcher, context, receive);
  return finish(scanner.scan(text.data(), text.size()));
}

bool starts_utf16(std::string_view text, bool& big_endian) {
  if (text.size() < 2) return false;
  const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
  big_endian = a == 0xFE && b == 0xFF;
  return (a == 0xFF && b == 0xFE) || big_endian;
}

// Reads into `buffer` from `len` on until at least `want` bytes are there or the file ends.
// Gives false on a read error; `eof` is set at the end of the file. With `short_is_end`, a
// read that gives fewer bytes than asked is taken for the end, sparing the empty read that
// would only confirm it.
bool fill(int fd, std::string& buffer, std::size_t& len, std::size_t want, bool& eof, bool short_is_end) {
  // Grown without filling: only the bytes read are ever looked at, and a small file then
  // touches a page or two of the buffer rather than all of it.
  if (buffer.size() < want)
    buffer.resize_and_overwrite(std::max(want, buffer.size() * 2), [](char*, std::size_t size) { return size; });
  while (len < want) {
    const std::size_t asked = buffer.size() - len;
    const ssize_t got = ::read(fd, buffer.data() + len, asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      eof = true;
      return true;
    }
    len += static_cast<std::size_t>(got);
    if (short_is_end && static_cast<std::size_t>(got) < asked) {
      eof = true;
      return true;
    }
  }
  return true;
}

}  // namespace

LineSearchEnd search_text(const LineMatcher& matcher, std::string_view text, unsigned context,
                          const LineReceiver& receive) {
  bool big_endian = false;
  if (starts_utf16(text, big_endian)) {
    const std::string utf8 = utf16_to_utf8(text.substr(2), big_endian);
    return search_whole(matcher, utf8, context, receive);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return search_whole(matcher, text, context, receive);
}

namespace {

// Non-blocking, so a pipe put in place of a file cannot hold the search.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

LineSearchEnd search_opened(const LineMatcher& matcher, const files::Descriptor& fd, bool short_is_end, unsigned context,
                            const LineReceiver& receive);

}  // namespace

LineSearchEnd search_file(const LineMatcher& matcher, const std::filesystem::path& file, unsigned context,
                          const LineReceiver& receive, const disk::Root* root) {
  auto opened = root ? disk::open(*root, file, kOpenFlags) : files::open(file, kOpenFlags);
  if (!opened) return LineSearchEnd::Unreadable;
  // A file opened below its folder's descriptor on a local disk has met its end at the first
  // short read (a pipe swapped in meanwhile is then read no further than what it held).
  return search_opened(matcher, *opened, root && files::HeldFolder::ends_short(root->path(), file), context, receive);
}

LineSearchEnd search_file_at(const LineMatcher& matcher, int folder, std::string_view name, bool short_is_end,
                             unsigned context, const LineReceiver& receive) {
  // A link put in the name's place is refused.
  auto opened = files::open_name_at(folder, name, kOpenFlags);
  if (!opened) return LineSearchEnd::Unreadable;
  return search_opened(matcher, *opened, short_is_end, context, receive);
}

namespace {

LineSearchEnd search_opened(const LineMatcher& matcher, const files::Descriptor& fd, bool short_is_end, unsigned context,
                            const LineReceiver& receive) {
  thread_local std::string buffer;
  // A buffer grown for a very long line is given back after the file.
  struct Shrink {
    ~Shrink() {
      if (buffer.size() > 8 * kChunk) std::string().swap(buffer);
    }
  } shrink;
  std::size_t len = 0;
  bool eof = false;
  if (!fill(fd.get(), buffer, len, kChunk, eof, short_is_end)) return LineSearchEnd::Unreadable;

  bool big_endian = false;
  if (starts_utf16(std::string_view(buffer.data(), len), big_endian)) {
    while (!eof && len < kMaxBuffer)
      if (!fill(fd.get(), buffer, len, std::min(kMaxBuffer, len * 2), eof, short_is_end)) return LineSearchEnd::Unreadable;
    return search_text(matcher, std::string_view(buffer.data(), len), context, receive);
  }
  std::size_t skip = std::string_view(buffer.data(), len).starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (skip) {
    std::memmove(buffer.data(), buffer.data() + skip, len - skip);
    len -= skip;
  }

  Scanner scanner(matcher, context, receive);
  std::size_t checked = 0;  // bytes already looked at for a NUL
  std::size_t searched_to = 0;
  bool high = false;  // a byte looked at is not ASCII
  for (;;) {
    if (const std::size_t nul = checked + find_nul(buffer.data() + checked, len - checked, high); nul < len) {
      len = nul;
      eof = true;  // binary from here on: read no further
    }
    checked = len;
    scanner.all_ascii(!high);
    std::size_t region_end = len;
    if (!eof) {
      const void* nl = memrchr(buffer.data() + searched_to, '\n', len - searched_to);
      region_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data()) + 1 : searched_to;
    }
    if (region_end > searched_to || eof) {
      const auto step = scanner.scan(buffer.data(), region_end);
      if (step != Scanner::Step::More) return finish(step);
      searched_to = region_end;
    }
    if (eof) return LineSearchEnd::Done;
    // Keep what later lines still need, then read on.
    const std::size_t keep = scanner.keep_from(len);
    if (keep > 0) {
      scanner.shifted(keep);  // counts the lines it drops, so before the move
      std::memmove(buffer.data(), buffer.data() + keep, len - keep);
      len -= keep;
      checked -= keep;
      searched_to -= keep;
    }
    if (len >= kMaxBuffer) return LineSearchEnd::Done;
    if (!fill(fd.get(), buffer, len, std::min(kMaxBuffer, len + kChunk), eof, short_is_end)) return LineSearchEnd::Unreadable;
  }
}

}  // namespace

WordFinder::WordFinder(std::string word, bool fold) : word_(std::move(word)) {
  if (word_.empty()) return;
  const WordKey key = word_key(word_, fold);
  key_ = Key{key.rare, key.second, key.fold_rare, key.fold_second, key.fold};
}

std::size_t WordFinder::find(std::string_view text, std::size_t from) const {
  if (word_.empty()) return from <= text.size() ? from : std::string::npos;
  return find_word(text.data(), text.size(), from, word_,
                   WordKey{key_.rare, key_.second, key_.fold_rare, key_.fold_second, key_.fold});
}

}  // namespace pemrik_core::search
