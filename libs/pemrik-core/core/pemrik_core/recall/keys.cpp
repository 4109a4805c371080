#include "pemrik_core/recall/keys.hpp"

#include "pemrik_core/cpu.hpp"
#include "pemrik_core/recall/folding.hpp"
#include "pemrik_core/search/line_search.hpp"
#include "pemrik_core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pemrik_core::recall {
namespace {


bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr std::array<bool, 128> kAsciiTokenChars = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
               c == '\'' || c == '-' || c == '.' || c == '_' || c == '@';
  return table;
}();

#if !defined(__SSE2__)
// ASCII bytes by their part in a token: 0 between tokens, 1 a mark trimmed off a token's
// ends (".", "-", "'"), 2 any other token character (for the byte-by-byte scan where the
// vector one is not built).
constexpr std::array<std::uint8_t, 128> kAsciiTokenClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = !kAsciiTokenChars[c] ? 0 : (c == '.' || c == '-' || c == '\'') ? 1 : 2;
  return table;
}();
#endif

bool is_token_char(UChar32 c);

bool is_token_char(UChar32 c) {
  if (c >= 0 && c < 0x80) return kAsciiTokenChars[static_cast<std::size_t>(c)];
  return c >= 0 && unicode::is_alphanumeric(static_cast<char32_t>(c));
}

std::string_view trim_marks(std::string_view piece) {
  auto mark = [](char c) { return c == '.' || c == '-' || c == '\''; };
  while (!piece.empty() && mark(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && mark(piece.back())) piece.remove_suffix(1);
  return piece;
}

// Lower-cased character by character: the same ASCII letters as a full lower-casing, which is
// all the root test looks for (only the Greek final sigma depends on its neighbours).
std::string lower_by_character(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const auto length = static_cast<int32_t>(input.size());
  for (int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      out += unicode::ascii_lower(static_cast<char>(bytes[i++]));
      continue;
    }
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
      out.append(input.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      continue;
    }
    for (char32_t l : unicode::lower_char(static_cast<char32_t>(c))) unicode::append_utf8(out, l);
  }
  return out;
}

// The only characters that lower-case to text holding ASCII, as UTF-8.
constexpr std::string_view kDottedCapitalI = "\xC4\xB0", kKelvinSign = "\xE2\x84\xAA";

}  // namespace

bool may_lower_into_ascii(std::string_view input) {
  // The dotted capital I (U+0130) lower-cases to "i" and a combining dot, the Kelvin sign
  // (U+212A) to "k"; no other character to any ASCII (a test holds this against every one).
  // Each begins with a byte that is no continuation byte, which no character before it takes
  // in, even in ill-formed text: wherever their bytes stand they read as that character, and
  // two searches of the bytes tell it.
  return input.find(kDottedCapitalI) != std::string_view::npos || input.find(kKelvinSign) != std::string_view::npos;
}

namespace {

void drop_possessive(std::string& word) {
  if (word.size() >= 2 && word.ends_with("'s")) word.resize(word.size() - 2);
}

bool all_alphabetic(const std::u32string& chars) {
  return std::all_of(chars.begin(), chars.end(),
                     [](char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); });
}

// The stemmer's suffixes and what replaces them, tried in order (all ASCII).
struct Rule {
  std::string_view suffix;
  std::string_view replacement;
};
constexpr std::array<Rule, 16> kRules = {{{"ies", "y"},
                                          {"ied", "y"},
                                          {"ings", ""},
                                          {"ing", ""},
                                          {"edly", ""},
                                          {"ed", ""},
                                          {"ly", ""},
                                          {"ments", ""},
                                          {"ment", ""},
                                          {"ness", ""},
                                          {"ations", "ate"},
                                          {"ation", "ate"},
                                          {"ers", ""},
                                          {"er", ""},
                                          {"es", ""},
                                          {"s", ""}}};

// Whether the characters end with an ASCII suffix.
bool ends_with(const std::u32string& chars, std::string_view suffix) {
  if (chars.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), chars.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char32_t b) { return static_cast<char32_t>(static_cast<unsigned char>(a)) == b; });
}

// Whether a rule's stem loses one of a doubled last letter.
bool undoubles(const Rule& rule) {
  return rule.suffix == "ed" || rule.suffix == "er" || rule.suffix == "ing" || rule.suffix == "ers";
}
constexpr std::string_view kKeptDoubles = "aeilosuz";

const std::array<std::string_view, 122> kStopWords = {
    "a",      "about",   "after",  "again",  "all",    "also",    "am",       "an",       "and",     "any",
    "are",    "as",      "ask",    "asked",  "at",     "be",      "been",     "before",   "but",     "by",
    "can",    "could",   "did",    "do",     "does",   "doing",   "find",     "for",      "from",    "get",
    "give",   "got",     "had",    "has",    "have",   "he",      "her",      "here",     "him",     "his",
    "how",    "i",       "if",     "in",     "into",   "is",      "it",       "its",      "just",    "know",
    "last",   "let",     "like",   "look",   "me",     "mentioned", "my",     "need",     "no",      "not",
    "of",     "on",      "or",     "original", "our",  "out",     "over",     "please",   "said",    "say",
    "says",   "see",     "send",   "sent",   "she",    "should",  "show",     "so",       "some",    "tell",
    "telling", "than",   "that",   "the",    "their",  "them",    "then",     "there",    "these",   "they",
    "this",   "those",   "to",     "told",   "up",     "us",      "was",      "we",       "were",    "what",
    "when",   "where",   "which",  "while",  "who",    "whom",    "why",      "will",     "with",    "would",
    "you",    "your",    "earliest", "email", "emails", "latest", "mail",     "most",     "newest",  "oldest",
    "recent", "recently"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// The search box's words of a stretch of text outside quotes, each once.
void add_words(std::string_view part, std::vector<std::string>& terms) {
  for (auto& word : box_words(part))
    if (std::find(terms.begin(), terms.end(), word) == terms.end()) terms.push_back(std::move(word));
}

bool has_white_space(std::string_view s) {
  for (char32_t c : unicode::code_points(s))
    if (unicode::is_white_space(c)) return true;
  return false;
}

// Calls `take` with each token of the text, in order.
template <typename Take>
void each_token(std::string_view input, Take&& take) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const auto length = static_cast<int32_t>(input.size());
  int32_t start = -1;
  auto close = [&](int32_t end) {
    if (start < 0) return;
    auto piece = trim_marks(input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    if (!piece.empty()) take(piece);
    start = -1;
  };
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    if (bytes[i] < 0x80) {
      c = bytes[i++];
    } else {
      U8_NEXT(bytes, i, length, c);
    }
    if (is_token_char(c)) {
      if (start < 0) start = at;
    } else {
      close(at);
    }
  }
  close(length);
}

// The Latin-1 characters' part in tokens and words, read once (a "·" or an accented letter
// stands in many lines).
struct Latin1 {
  std::array<bool, 256> token{}, space{};
};
const Latin1 kLatin1 = [] {
  Latin1 table;
  for (UChar32 c = 0; c < 256; ++c) {
    table.token[static_cast<std::size_t>(c)] = is_token_char(c);
    table.space[static_cast<std::size_t>(c)] = unicode::is_white_space(static_cast<char32_t>(c));
  }
  return table;
}();

// Up to 64 bytes of text as bit masks, one bit a byte: token characters other than marks,
// marks, and white space. A character past ASCII is read whole at its first byte, which takes
// its class; the bytes after it count as marks (they neither start nor end a token) and as
// white space where it is white space.
struct Chunk {
  std::uint64_t token = 0, mark = 0, space = 0;
};

#if defined(__SSE2__)
// The classes of sixteen ASCII bytes (bytes past ASCII are in none), shifted to `at`.
inline void ascii_classes(__m128i v, std::size_t at, Chunk& chunk, std::uint64_t& high) {
  // ASCII bytes compare as signed bytes the same as unsigned; bytes past ASCII are negative.
  const auto in = [&](__m128i x, char low, char high_byte) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(high_byte + 1))));
  };
  const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i token = _mm_or_si128(_mm_or_si128(in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), in(v, '0', '9')),
                                     _mm_or_si128(is('$'), _mm_or_si128(is('_'), is('@'))));
  const __m128i mark = _mm_or_si128(is('.'), _mm_or_si128(is('-'), is('\'')));
  const __m128i space = _mm_or_si128(is(' '), in(v, '\t', '\r'));
  const auto bits = [&](__m128i x) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << at; };
  chunk.token |= bits(token);
  chunk.mark |= bits(mark);
  chunk.space |= bits(space);
  high |= bits(v);
}
#endif

// A character past ASCII read whole at byte `at` (`left` bytes of text are there): where it
// ends, whether it is a token character and white space, and whether the bytes there are no
// well-formed character or one from U+0100 on.
struct Wide {
  std::size_t end;
  bool token, space;
  bool ill_formed, past_latin1;
};
inline Wide wide_at(const unsigned char* bytes, std::size_t at, std::size_t left) {
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(left), c);
  const bool latin1 = c >= 0 && c < 0x100;
  return Wide{static_cast<std::size_t>(i), latin1 ? kLatin1.token[static_cast<std::size_t>(c)] : is_token_char(c),
              latin1 ? kLatin1.space[static_cast<std::size_t>(c)]
                     : c >= 0 && unicode::is_white_space(static_cast<char32_t>(c)),
              c < 0, c >= 0x100};
}

// `wide_at` of a Latin-1 character past ASCII (a lead byte 0xC2 or 0xC3 and its continuation,
// as "·" in every line of a log and most accented letters are) decoded inline; any other
// character read the general way.
__attribute__((always_inline)) inline Wide char_at(const unsigned char* bytes, std::size_t at, std::size_t left) {
  const unsigned lead = bytes[at];
  if ((lead == 0xC2 || lead == 0xC3) && at + 1 < left && (bytes[at + 1] & 0xC0) == 0x80) {
    const std::size_t c = ((lead & 0x1F) << 6) | (bytes[at + 1] & 0x3F);
    return Wide{at + 2, kLatin1.token[c], kLatin1.space[c], false, false};
  }
  return wide_at(bytes, at, left);
}

// What the characters past ASCII read so far say of a text as UTF-8: a text whose every such
// character reads well-formed, the rest being ASCII, is well-formed.
struct Utf8Seen {
  bool ill_formed = false, past_latin1 = false;
  void add(const Wide& wide) {
    ill_formed |= wide.ill_formed;
    past_latin1 |= wide.past_latin1;
  }
};

// Puts a character read whole at `at` into the chunk's masks, up to `stop`: its first byte
// takes its class, the bytes after it count as marks, and as white space where it is.
inline void put_wide(const Wide& wide, std::size_t at, std::size_t stop, Chunk& chunk) {
  const std::uint64_t first = std::uint64_t{1} << at;
  const std::uint64_t rest = stop - at > 1 ? ((std::uint64_t{1} << (stop - at - 1)) - 1) << (at + 1) : 0;
  if (wide.token) chunk.token |= first;
  chunk.mark |= rest;
  if (wide.space) chunk.space |= first | rest;
}

// Reads each character past ASCII (the bytes `high` marks in [0, n)) whole where it starts
// into the chunk's masks; gives how many bytes the chunk holds: n, or fewer where such a
// character would cross n (`left` bytes of text are there).
std::size_t past_ascii(const unsigned char* bytes, std::size_t n, std::size_t left, std::uint64_t high, Chunk& chunk) {
  std::size_t free_from = 0;
  while (high != 0) {
    const auto at = static_cast<std::size_t>(__builtin_ctzll(high));
    high &= high - 1;
    if (at < free_from) continue;  // a byte of the character before
    const Wide wide = char_at(bytes, at, left);
    if (wide.end > n) {
      // It crosses the end: the next piece starts with it.
      const std::uint64_t keep = (std::uint64_t{1} << at) - 1;
      chunk.token &= keep;
      chunk.mark &= keep;
      chunk.space &= keep;
      return at;
    }
    put_wide(wide, at, wide.end, chunk);
    free_from = wide.end;
  }
  return n;
}

// `past_ascii` for 64-byte blocks that never shorten: the first `skip` bytes end a character
// begun in the block before (their classes are already in the chunk), and a character that
// crosses n is read whole where it starts, its bytes in this block taking their classes and
// those past n left for the next block (`over`, and whether they are white space).
// Each character read is added to `seen`.
__attribute__((always_inline)) inline std::size_t past_ascii_whole(const unsigned char* bytes, std::size_t n,
                                                                   std::size_t left, std::uint64_t high,
                                                                   std::size_t skip, Chunk& chunk, bool& over_space,
                                                                   Utf8Seen& seen) {
  // The bytes of the character before, and of each character read, are passed over.
  high &= ~std::uint64_t{0} << skip;
  while (high != 0) {
    const auto at = static_cast<std::size_t>(__builtin_ctzll(high));
    const Wide wide = char_at(bytes, at, left);
    seen.add(wide);
    put_wide(wide, at, std::min(wide.end, n), chunk);
    if (wide.end > n) {
      over_space = wide.space;
      return wide.end - n;
    }
    high &= wide.end < 64 ? ~std::uint64_t{0} << wide.end : 0;
  }
  return 0;
}

// Classifies the bytes [0, n) of `bytes` (n at most 64; `left` bytes of text are there);
// gives how many it classified: n, or fewer where a character past ASCII would cross n.
std::size_t classify(const unsigned char* bytes, std::size_t n, std::size_t left, Chunk& chunk) {
  std::uint64_t high = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; the last few bytes are copied into a block of their own, so
  // nothing past the text is read.
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t part = n - i;
    __m128i v;
    if (part >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    } else {
      // Copied as two words that may overlap (lines are short: a library copy per line would
      // cost more than classifying it).
      alignas(16) unsigned char block[16] = {};
      const unsigned char* from = bytes + i;
      if (part >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + part - 8, 8);
        std::memcpy(block + part - 8, &tail, 8);
        std::memcpy(block, &head, 8);
      } else if (part >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + part - 4, 4);
        std::memcpy(block + part - 4, &tail, 4);
        std::memcpy(block, &head, 4);
      } else {
        for (std::size_t k = 0; k < part; ++k) block[k] = from[k];
      }
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    }
    ascii_classes(v, i, chunk, high);
  }
  // A copied block's zeros past the text count as nothing.
  if (n < 64) {
    const std::uint64_t keep = (std::uint64_t{1} << n) - 1;
    chunk.token &= keep;
    chunk.mark &= keep;
    chunk.space &= keep;
    high &= keep;
  }
#else
  const auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      high |= std::uint64_t{1} << i;
      continue;
    }
    chunk.token |= static_cast<std::uint64_t>(kAsciiTokenClass[c] == 2) << i;
    chunk.mark |= static_cast<std::uint64_t>(kAsciiTokenClass[c] == 1) << i;
    chunk.space |= static_cast<std::uint64_t>(ascii_space(c)) << i;
  }
#endif
  return high == 0 ? n : past_ascii(bytes, n, left, high, chunk);
}

// Set bits, without the library call that std::popcount makes on the baseline instruction set.
std::uint64_t bits_set(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
}

// What the text before a piece says: whether the nearest character that is not a mark is
// outside any token (or there is none), and whether the last character is in a word.
struct Carry {
  std::uint64_t outside_before = 1, word_before = 0;
};

// Adds the words and tokens of a piece of `n` bytes. A token is counted at its first
// character that is not a mark: the nearest character before it that is not a mark is then
// outside any token (or there is none). `Popcount`: inlined only into callers built for the
// popcount instruction, which it then is.
template <bool Popcount = false>
__attribute__((always_inline)) inline void add_piece(const Chunk& chunk, std::size_t n, Carry& carry,
                                                     WordsAndTokens& out) {
  const auto set = [](std::uint64_t x) -> std::uint64_t {
    if constexpr (Popcount) return static_cast<std::uint64_t>(__builtin_popcountll(x));
    return bits_set(x);
  };
  const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  // Whether the nearest non-mark at or before each byte is outside any token, carried
  // through runs of marks: a run whose first byte follows such a byte is all set, found by
  // adding that first byte's bit to the marks, which clears the run it begins (a mark after
  // an outside byte is always the first of its run).
  const std::uint64_t outside = ~(chunk.token | chunk.mark);
  const std::uint64_t after_outside = chunk.mark & ((outside << 1) | carry.outside_before);
  const std::uint64_t nearest = outside | (chunk.mark & ~(chunk.mark + after_outside));
  out.tokens += set(chunk.token & ((nearest << 1) | carry.outside_before));
  const std::uint64_t word = ~chunk.space & valid;
  out.words += static_cast<std::size_t>(set(word & ~((word << 1) | carry.word_before)));
  carry.outside_before = (nearest >> (n - 1)) & 1;
  carry.word_before = (word >> (n - 1)) & 1;
}

#if defined(__x86_64__)
// The classes of ASCII bytes looked up by their two halves: a byte is in a class when some bit
// is set both in the entry of its low half and in that of its high half. Each bit stands for
// a block of bytes: digits, A-O and a-o, P-Z and p-z, @ O P _ (a square that holds only token
// characters), $, the marks, the space, and tab to carriage return. Bytes past ASCII are in
// no block.
// The marks take the top bit, which the byte mask reads alone.
constexpr std::uint8_t kDigits = 1, kLettersLow = 2, kLettersHigh = 4, kCorners = 8, kDollar = 16, kControls = 32,
                       kBlank = 64, kMarks = 128;
static_assert(kMarks == 0x80);
constexpr std::uint8_t kTokenBlocks = kDigits | kLettersLow | kLettersHigh | kCorners | kDollar;
constexpr std::uint8_t kSpaceBlocks = kBlank | kControls;

constexpr std::array<std::uint8_t, 16> kByLowHalf = [] {
  std::array<std::uint8_t, 16> table{};
  for (int low = 0; low < 16; ++low) {
    std::uint8_t bits = 0;
    if (low <= 9) bits |= kDigits;
    if (low >= 1) bits |= kLettersLow;
    if (low <= 0xA) bits |= kLettersHigh;
    if (low == 0 || low == 0xF) bits |= kCorners;
    if (low == 4) bits |= kDollar;
    if (low == 7 || low == 0xD || low == 0xE) bits |= kMarks;
    if (low == 0) bits |= kBlank;
    if (low >= 9 && low <= 0xD) bits |= kControls;
    table[static_cast<std::size_t>(low)] = bits;
  }
  return table;
}();

constexpr std::array<std::uint8_t, 16> kByHighHalf = [] {
  std::array<std::uint8_t, 16> table{};
  table[0] = kControls;
  table[2] = kDollar | kMarks | kBlank;
  table[3] = kDigits;
  table[4] = kLettersLow | kCorners;
  table[5] = kLettersHigh | kCorners;
  table[6] = kLettersLow;
  table[7] = kLettersHigh;
  return table;
}();

__attribute__((target("avx2"))) inline __m256i table_of(const std::array<std::uint8_t, 16>& halves) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves.data())));
}

// One bit a byte: whether any of the `wanted` blocks holds it.
// A byte's wanted bits, saturated past 0x7F, keep their top bit exactly where one is set.
__attribute__((target("avx2"))) inline std::uint32_t in_blocks(__m256i blocks, std::uint8_t wanted) {
  const __m256i found = _mm256_adds_epu8(_mm256_and_si256(blocks, _mm256_set1_epi8(static_cast<char>(wanted))),
                                         _mm256_set1_epi8(0x7F));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
}

// The ASCII classes of the 32 bytes `v` into the chunk's masks from bit `shift`, and which
// of them are past ASCII.
__attribute__((target("avx2"), always_inline)) inline void classes_of(__m256i v, __m256i by_low, __m256i by_high,
                                                                      int shift, Chunk& chunk, std::uint64_t& high) {
  const __m256i low_bits = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(v, low_bits);
  const __m256i up = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_bits);
  // Bytes past ASCII have a high half of 8 or more, whose entries are empty.
  const __m256i blocks = _mm256_and_si256(_mm256_shuffle_epi8(by_low, low), _mm256_shuffle_epi8(by_high, up));
  chunk.token |= static_cast<std::uint64_t>(in_blocks(blocks, kTokenBlocks)) << shift;
  chunk.mark |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(blocks))) << shift;
  chunk.space |= static_cast<std::uint64_t>(in_blocks(blocks, kSpaceBlocks)) << shift;
  high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))) << shift;
}

// The ASCII classes of the 64 bytes from `from`, and which are past ASCII.
__attribute__((target("avx2"))) inline void wide_classes(const unsigned char* from, __m256i by_low, __m256i by_high,
                                                         Chunk& chunk, std::uint64_t& high) {
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half)
    classes_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * half)), by_low, by_high, 32 * half,
               chunk, high);
}

// The words and tokens of a text of 64 bytes or more, 32 bytes looked up at a time; the
// last piece is the text's last 64 bytes with those counted already shifted out. The counts
// and the carry stay local, out of memory the text's bytes might alias.
__attribute__((target("avx2,popcnt"))) WordsAndTokens counts_wide(const unsigned char* bytes, std::size_t size) {
  const __m256i by_low = table_of(kByLowHalf), by_high = table_of(kByHighHalf);
  WordsAndTokens out;
  Carry carry;
  std::size_t at = 0;
  while (at + 64 <= size) {
    Chunk chunk;
    std::uint64_t high = 0;
    wide_classes(bytes + at, by_low, by_high, chunk, high);
    const std::size_t n = high == 0 ? 64 : past_ascii(bytes + at, 64, size - at, high, chunk);
    add_piece<true>(chunk, n, carry, out);
    at += n;
  }
  if (at == size) return out;
  // Fewer than 64 bytes are left, and none of them ends a character begun before them.
  const std::size_t n = size - at, drop = 64 - n;
  Chunk chunk;
  std::uint64_t high = 0;
  wide_classes(bytes + size - 64, by_low, by_high, chunk, high);
  chunk.token >>= drop;
  chunk.mark >>= drop;
  chunk.space >>= drop;
  high >>= drop;
  add_piece<true>(chunk, high == 0 ? n : past_ascii(bytes + at, n, n, high, chunk), carry, out);
  return out;
}

// Whether the 32-byte path may run: every processor with AVX2 has the popcount instruction,
// asked as well all the same.
bool wide_counts() {
  static const bool wide = cpu::has_avx2() && __builtin_cpu_supports("popcnt");
  return wide;
}

// The classes of the Latin-1 characters from U+0080 on, by their two bytes read as one
// little-endian number (the lead 0xC2 or 0xC3, then the continuation): bit 0 of an entry, a
// token character; bit 1, white space; `kNoPair` for two bytes that are no such character.
// One load tells both whether two bytes are a pair and its class.
constexpr std::uint8_t kNoPair = 0x80;
const std::array<std::uint8_t, 0x10000> kLatin1Pairs = [] {
  std::array<std::uint8_t, 0x10000> table;
  table.fill(kNoPair);
  for (std::size_t c = 0x80; c < 0x100; ++c)
    table[(0x80 | (c & 0x3F)) << 8 | (0xC0 | c >> 6)] =
        static_cast<std::uint8_t>(kLatin1.token[c] | (kLatin1.space[c] << 1));
  return table;
}();

// The classes of 64 bytes, or of the first n of them, as bit masks: the bytes outside any token
// (neither a token character nor a mark), the marks and the white space; the token characters
// are the rest.
struct Classes {
  std::uint64_t outside, mark, space;
};

// Adds the characters past ASCII of a block (the bytes `high` marks in [0, n)) to its classes
// as `past_ascii_whole` would, when each is a Latin-1 character whose lead byte and
// continuation are both in the block, as "·" in every line of a log and accented letters are:
// the lead takes the character's class, the continuation counts as a mark, and both as white
// space where it is. False, with the classes untouched, at any other byte past ASCII. `high` is
// not 0.
__attribute__((target("bmi"), always_inline)) inline bool latin1_pairs(const unsigned char* bytes, std::size_t n,
                                                                            std::uint64_t high, Classes& classes) {
  // A byte past ASCII at the block's end ends a pair begun just before it, or the block is
  // not one of pairs; past that test no pair is read beyond the block.
  const auto pair_at = [&](std::size_t at) {
    std::uint16_t pair;
    std::memcpy(&pair, bytes + at, sizeof pair);
    return pair;
  };
  if ((high >> (n - 1)) != 0 && (n < 2 || kLatin1Pairs[pair_at(n - 2)] == kNoPair)) return false;
  // Each pair's classes are put at its two bytes: whether it is a token character at the lead,
  // whether it is white space at the continuation. The first pair (often the only one) starts
  // the masks.
  std::uint64_t leads, classes_at;
  const auto take_pair = [&](bool first) {
    const auto at = static_cast<unsigned>(__builtin_ctzll(high));
    const std::uint8_t entry = kLatin1Pairs[pair_at(at)];
    if (entry == kNoPair) return false;
    const std::uint64_t lead = high & -high;  // the lowest bit, the lead's
    leads = first ? lead : leads | lead;
    classes_at = first ? std::uint64_t{entry} << at : classes_at | std::uint64_t{entry} << at;
    // The lead's bit and its continuation's.
    high &= high - 1;
    high &= high - 1;
    return true;
  };
  if (!take_pair(true)) return false;
  while (high != 0)
    if (!take_pair(false)) return false;
  const std::uint64_t rest = leads << 1, space = classes_at & rest;
  classes.outside &= ~((classes_at & leads) | rest);
  classes.mark |= rest;
  // White space among Latin-1 characters (a no-break space, a next-line) is rare.
  if (__builtin_expect(space != 0, 0)) classes.space |= space | (space >> 1);
  return true;
}

// A block's bytes past ASCII read the general way (`past_ascii_whole`), after the bytes at its
// start that end a character begun in the block before (`over`, white space where
// `over_space`); gives the new `over`. Out of line: few blocks need it, and the loop that
// classifies the rest keeps its registers.
__attribute__((noinline)) std::size_t wide_chars(const unsigned char* from, std::size_t n, std::size_t left,
                                                 std::uint64_t high, std::size_t over, Chunk& chunk, bool& over_space,
                                                 Utf8Seen& seen) {
  if (over != 0) {
    const std::uint64_t rest = (std::uint64_t{1} << over) - 1;
    chunk.mark |= rest;
    if (over_space) chunk.space |= rest;
  }
  return high == 0 ? 0 : past_ascii_whole(from, n, left, high, over, chunk, over_space, seen);
}

// What `text_bits` looks up and compares each 32 bytes with: the classes' tables, the signs'
// and line feed's low halves, and the bytes that mask or match. The signs' entries hold the
// marks' bit at the low halves of "-", "#" and "*" (picking the bytes of the high half 2, the
// only one whose entry holds it), the line feed's the controls' bit at its low half (picking
// the byte of the high half 0, the only one whose entry holds that): one lookup finds both.
constexpr std::uint8_t kSignsAt = kMarks, kFeedAt = kControls;
constexpr std::array<std::uint8_t, 16> kSignAndFeedLows = [] {
  std::array<std::uint8_t, 16> table{};
  for (const char sign : {'-', '#', '*'}) table[static_cast<std::size_t>(sign & 0xF)] |= kSignsAt;
  table['\n' & 0xF] |= kFeedAt;
  return table;
}();
struct BitsTables {
  __m256i by_low, by_high, sign_lows, token_most;
};
__attribute__((target("avx2"), always_inline)) inline BitsTables bits_tables() {
  BitsTables tables{table_of(kByLowHalf),
                    table_of(kByHighHalf),
                    table_of(kSignAndFeedLows),
                    _mm256_set1_epi8(kTokenBlocks)};
  // Made once: the compiler would build it again in every block.
  asm("" : "+x"(tables.token_most));
  return tables;
}

// No ASCII byte is in blocks of two classes: a byte's blocks, read as a signed number, are then
// 0 outside every class, 1 to 0x1F for a token character, 0x20 to 0x7F for white space and
// negative for a mark.
constexpr bool kClassesApart = [] {
  for (int c = 0; c < 128; ++c) {
    const int blocks = kByLowHalf[static_cast<std::size_t>(c & 0xF)] & kByHighHalf[static_cast<std::size_t>(c >> 4)];
    if (((blocks & kTokenBlocks) != 0) + ((blocks & kSpaceBlocks) != 0) + ((blocks & kMarks) != 0) > 1) return false;
  }
  return true;
}();
static_assert(kClassesApart && kTokenBlocks == 0x1F && kSpaceBlocks == 0x60 && kMarks == 0x80);
// The marks' bit is in the entry of the high half 2 alone, which holds "-", "#" and "*".
constexpr bool kMarksInRowTwo = [] {
  for (std::size_t high = 0; high < 16; ++high)
    if (((kByHighHalf[high] & kMarks) != 0) != (high == 2)) return false;
  return true;
}();
static_assert(kMarksInRowTwo);
// The controls' bit is in the entry of the high half 0 alone, and two places below the top.
constexpr bool kControlsInRowZero = [] {
  for (std::size_t high = 0; high < 16; ++high)
    if (((kByHighHalf[high] & kControls) != 0) != (high == 0)) return false;
  return true;
}();
static_assert(kControlsInRowZero && kFeedAt << 2 == 0x80 && kSignsAt == 0x80);

// One bit a byte: its top bit.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t bits(__m256i x) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
}

// The bits of 64 bytes from those of their two halves.
inline std::uint64_t whole_of(const std::uint32_t (&halves)[2]) { return halves[0] | std::uint64_t{halves[1]} << 32; }

// The classes, line feeds and signs of 64 bytes (bytes past ASCII outside any token); the line
// feeds and signs by 32-byte half, as a block keeps them.
struct BlockBits {
  Classes classes;
  std::uint32_t feeds[2], signs[2];
};
__attribute__((target("avx2"), always_inline)) inline BlockBits block_bits(const unsigned char* from,
                                                                           const BitsTables& tables) {
  std::uint32_t none[2], space[2], mark[2], feeds[2], signs[2];
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * half));
    // A lookup reads only the low half and the top bit of each byte of its index, and gives 0
    // where the top bit is set. The bytes themselves index the low halves' tables, so a byte
    // past ASCII finds nothing; their high halves, shifted down, index the other once the top
    // bit (the next byte's) is cleared, which the token blocks' bits do (one register fewer).
    // Bytes past ASCII have a high half of 8 or more too, whose entries are empty.
    const __m256i by_high =
        _mm256_shuffle_epi8(tables.by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), tables.token_most));
    const __m256i blocks = _mm256_and_si256(_mm256_shuffle_epi8(tables.by_low, v), by_high);
    none[half] = bits(_mm256_cmpeq_epi8(blocks, _mm256_setzero_si256()));
    space[half] = bits(_mm256_cmpgt_epi8(blocks, tables.token_most));
    mark[half] = bits(blocks);
    const __m256i signs_and_feeds = _mm256_and_si256(_mm256_shuffle_epi8(tables.sign_lows, v), by_high);
    signs[half] = bits(signs_and_feeds);
    // The controls' bit moved to the top.
    feeds[half] = bits(_mm256_slli_epi16(signs_and_feeds, 2));
  }
  return BlockBits{Classes{whole_of(none) | whole_of(space), whole_of(mark), whole_of(space)},
                   {feeds[0], feeds[1]},
                   {signs[0], signs[1]}};
}

// Puts a block's line feeds and signs half by half, with fewer steps than making each whole:
// the low half as a whole word, then the high half over its upper bytes.
inline void put_lines(const BlockBits& bits, TextBits::Block& block) {
  block.feeds = bits.feeds[0];
  std::memcpy(reinterpret_cast<unsigned char*>(&block.feeds) + 4, &bits.feeds[1], 4);
  block.signs = bits.signs[0];
  std::memcpy(reinterpret_cast<unsigned char*>(&block.signs) + 4, &bits.signs[1], 4);
}

// Whether any of 64 bytes is past ASCII, and which. The test reads the top bits it tests from
// memory itself: held in a register, they were spilled and reloaded every block, the loop
// having no register left for them.
alignas(32) constexpr std::array<std::uint8_t, 32> kTopBits = [] {
  std::array<std::uint8_t, 32> bits;
  bits.fill(0x80);
  return bits;
}();
__attribute__((target("avx2"), always_inline)) inline bool any_high(const unsigned char* from) {
  const __m256i both = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
  bool none;
  asm("vptest %1, %2" : "=@ccz"(none) : "m"(kTopBits), "x"(both));
  return !none;
}
__attribute__((target("avx2"), always_inline)) inline std::uint64_t high_bits(const unsigned char* from) {
  return bits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from))) |
         std::uint64_t{bits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)))} << 32;
}

// What `text_bits` carries from block to block besides the characters that cross a block's
// end: whether the nearest byte before that is not a mark is outside any token (or there is
// none), whether the byte before is white space (or there is none), and the counts.
struct BitsCarry {
  std::uint64_t outside_before = 1, space_before = 1;
  std::uint64_t word_count = 0, token_count = 0;
};

// The set bits of `x`, counted in its own register: no false dependence on the result's
// register then needs breaking, which the compiler does with a zeroing step of its own.
__attribute__((target("popcnt"), always_inline)) inline std::uint64_t ones_in(std::uint64_t x) {
  asm("popcnt %0, %0" : "+r"(x));
  return x;
}

// A block of `n` bytes whose characters past ASCII are read: the starts of its words and
// tokens, as `add_piece` counts them. A word starts at a byte that is not white space after one
// that is. A token starts at a token character whose nearest byte before that is not a mark is
// outside any token (or there is none): either the byte just before is outside, or a run of
// marks is between, whose first byte follows one outside. Adding those bytes just after one
// outside that are not outside themselves to the marks clears each such run and sets the byte
// past it; a token character just after one outside keeps its bit.
__attribute__((target("popcnt,bmi"), always_inline)) inline void take_block(const Classes& classes, std::size_t n,
                                                                                 BitsCarry& carry,
                                                                                 TextBits::Block& block) {
  const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const std::uint64_t outside = classes.outside, mark = classes.mark, space = classes.space;
  const std::uint64_t after_outside = (outside << 1) | carry.outside_before;
  const std::uint64_t reached = (after_outside & ~outside) + mark;
  // Whether the last byte is outside, or a mark of a run so reached.
  carry.outside_before = ((outside | (mark & ~reached)) >> (n - 1)) & 1;
  const std::uint64_t word_starts = ~space & ((space << 1) | carry.space_before) & valid;
  carry.space_before = (space >> (n - 1)) & 1;
  const std::uint64_t token_starts = ~(outside | mark) & reached & valid;
  block.words = word_starts;
  block.tokens = token_starts;
  carry.token_count += ones_in(token_starts);
  carry.word_count += ones_in(word_starts);
}

// The 64-byte blocks from `from` on while each holds only ASCII and Latin-1 pairs (and none
// begins with the end of a character begun before it); gives where it stopped. Nothing is
// called, so that the carry stays in registers.
__attribute__((target("avx2,popcnt,bmi"), noinline)) const unsigned char* pair_blocks(const unsigned char* from,
                                                                                           const unsigned char* end,
                                                                                           TextBits::Block*& block,
                                                                                           BitsCarry& carried) {
  const BitsTables tables = bits_tables();
  BitsCarry carry = carried;
  TextBits::Block* at = block;
  for (const unsigned char* const last = end - 64; from <= last; from += 64, ++at) {
    BlockBits bits = block_bits(from, tables);
    if (any_high(from) && !latin1_pairs(from, 64, high_bits(from), bits.classes)) break;
    take_block(bits.classes, 64, carry, *at);
    put_lines(bits, *at);
  }
  carried = carry;
  block = at;
  return from;
}

// What the blocks read the general way carry: the characters that cross a block's end, and
// what the characters past ASCII read tell of the text as UTF-8.
struct WideCarry {
  std::size_t over = 0;  // bytes at the block's start that end a character begun before it
  bool over_space = false;
  Utf8Seen seen;
};

// `take_block` of a block whose characters past ASCII are read the general way (its line feeds
// and signs left to the caller).
__attribute__((target("popcnt,bmi"), always_inline)) inline void take_wide(
    const BlockBits& bits, std::uint64_t high, const unsigned char* from, std::size_t n, std::size_t left,
    WideCarry& wide, BitsCarry& carry, TextBits::Block& block) {
  Chunk chunk{~(bits.classes.outside | bits.classes.mark), bits.classes.mark, bits.classes.space};
  wide.over = wide_chars(from, n, left, high, wide.over, chunk, wide.over_space, wide.seen);
  take_block(Classes{~(chunk.token | chunk.mark), chunk.mark, chunk.space}, n, carry, block);
}

// `text_bits` for a text of 64 bytes or more, 64 bytes a block; a character that crosses a
// block's end is read whole where it starts, its bytes in the next block counted as marks (and
// white space where it is), as `counts_wide` counts a piece that begins with it.
__attribute__((target("avx2,popcnt,bmi"))) void bits_wide(const unsigned char* bytes, std::size_t size,
                                                               TextBits& out) {
  const BitsTables tables = bits_tables();
  out.blocks.resize(size / 64 + 2);
  TextBits::Block* block = out.blocks.data();
  BitsCarry carry;
  WideCarry wide;
  const unsigned char* from = bytes;
  const unsigned char* const end = bytes + size;
  while (end - from >= 64) {
    from = pair_blocks(from, end, block, carry);
    // Then any other block, and those after it that begin with the end of a character.
    for (; end - from >= 64; from += 64) {
      const BlockBits bits = block_bits(from, tables);
      take_wide(bits, high_bits(from), from, 64, static_cast<std::size_t>(end - from), wide, carry, *block);
      put_lines(bits, *block++);
      if (wide.over == 0) {
        from += 64;
        break;
      }
    }
  }
  if (from < end) {
    // The text's last 64 bytes, those taken already shifted out; the bytes shifted in from past
    // the text's end are outside any token.
    const auto n = static_cast<std::size_t>(end - from), drop = 64 - n;
    BlockBits bits = block_bits(end - 64, tables);
    bits.classes.outside = bits.classes.outside >> drop | ~std::uint64_t{0} << n;
    bits.classes.mark >>= drop;
    bits.classes.space >>= drop;
    const std::uint64_t high = high_bits(end - 64) >> drop;
    if (wide.over == 0 && (high == 0 || latin1_pairs(from, n, high, bits.classes))) {
      take_block(bits.classes, n, carry, *block);
    } else {
      take_wide(bits, high, from, n, n, wide, carry, *block);
    }
    block->feeds = whole_of(bits.feeds) >> drop;
    block->signs = whole_of(bits.signs) >> drop;
    ++block;
  }
  // The blocks past the text's are empty.
  std::fill(block, out.blocks.data() + out.blocks.size(), TextBits::Block{});
  out.word_count = carry.word_count;
  out.token_count = carry.token_count;
  out.well_formed = !wide.seen.ill_formed;
  out.past_latin1 = wide.seen.past_latin1;
}

// Whether `bits_wide` may run: the 32-byte path and the bit instructions every processor with
// AVX2 has, asked all the same.
bool wide_bits() {
  static const bool wide = wide_counts() && __builtin_cpu_supports("bmi");
  return wide;
}
#endif

// Words and tokens of a text, 64 bytes at a time as bit masks.
WordsAndTokens counts(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto size = text.size();
  WordsAndTokens out;
  Carry carry;
  std::size_t at = 0;
#if defined(__x86_64__)
  if (size >= 64 && wide_counts()) return counts_wide(bytes, size);
#endif
  while (at < size) {
    Chunk chunk;
    const std::size_t n = classify(bytes + at, std::min<std::size_t>(64, size - at), size - at, chunk);
    add_piece(chunk, n, carry, out);
    at += n;
  }
  return out;
}

}  // namespace

// The runs of token characters that keep a character once their marks are trimmed.
std::uint64_t token_count(std::string_view input) { return counts(input).tokens; }

WordsAndTokens words_and_tokens(std::string_view line) { return counts(line); }

bool text_bits(std::string_view text, TextBits& out) {
#if defined(__x86_64__)
  if (text.size() >= 64 && wide_bits()) {
    bits_wide(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
    return true;
  }
#endif
  (void)text;
  (void)out;
  return false;
}

std::vector<std::string_view> token_parts(std::string_view input) {
  std::vector<std::string_view> out;
  each_token(input, [&](std::string_view piece) { out.push_back(piece); });
  return out;
}

std::string plural_stem(std::string_view word) {
  if (word.size() > 4 && word.ends_with('s') && !word.ends_with("ss") && !word.ends_with("us") &&
      word.find(' ') == std::string_view::npos)
    return std::string(word.substr(0, word.size() - 1));
  return std::string(word);
}

namespace {

// `stem` of an ASCII word, on its bytes: its letters are its alphabetic characters.
std::string ascii_stem(std::string_view word) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (word.size() <= 4 || !std::all_of(word.begin(), word.end(), letter)) return plural_stem(word);
  for (const auto& rule : kRules) {
    if (!word.ends_with(rule.suffix)) continue;
    if (rule.suffix == "s" && (word.ends_with("ss") || word.ends_with("us"))) continue;
    std::string base(word.substr(0, word.size() - rule.suffix.size()));
    if (base.size() + rule.replacement.size() <= 2) continue;
    if (undoubles(rule) && base.size() > 3 && base[base.size() - 1] == base[base.size() - 2] &&
        kKeptDoubles.find(base.back()) == std::string_view::npos)
      base.pop_back();
    base += rule.replacement;
    return base;
  }
  return std::string(word);
}

}  // namespace

std::string stem(std::string_view word) {
  if (is_ascii(word)) return ascii_stem(word);
  std::u32string chars = unicode::code_points(word);
  if (chars.size() <= 4 || !all_alphabetic(chars)) return plural_stem(word);
  for (const auto& rule : kRules) {
    if (!ends_with(chars, rule.suffix)) continue;
    if (rule.suffix == "s" && (ends_with(chars, "ss") || ends_with(chars, "us"))) continue;
    std::u32string base = chars.substr(0, chars.size() - rule.suffix.size());
    if (base.size() + rule.replacement.size() <= 2) continue;
    if (undoubles(rule) && base.size() > 3 && base[base.size() - 1] == base[base.size() - 2] &&
        (base.back() >= 0x80 || kKeptDoubles.find(static_cast<char>(base.back())) == std::string_view::npos))
      base.pop_back();
    for (const char c : rule.replacement) base.push_back(static_cast<char32_t>(c));
    std::string out;
    for (char32_t c : base) unicode::append_utf8(out, c);
    return out;
  }
  return std::string(word);
}

std::string token_key(std::string_view token) {
  std::string word = unicode::lower(token);
  drop_possessive(word);
  return stem(word);
}

std::vector<std::string> box_words(std::string_view input) {
  std::vector<std::string> words;
  each_token(input, [&](std::string_view piece) {
    std::string word = unicode::lower(piece);
    drop_possessive(word);
    if (unicode::code_points(word).size() >= 2 && !is_stop_word(word)) words.push_back(std::move(word));
  });
  return words;
}

std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> terms;
  while (!query.empty()) {
    const auto open = query.find('"');
    const auto close = open == std::string_view::npos ? open : query.find('"', open + 1);
    if (close == std::string_view::npos) {
      add_words(query, terms);
      break;
    }
    add_words(query.substr(0, open), terms);
    std::string phrase = unicode::lower(unicode::trim(query.substr(open + 1, close - open - 1)));
    if (!phrase.empty() && std::find(terms.begin(), terms.end(), phrase) == terms.end())
      terms.push_back(std::move(phrase));
    query.remove_prefix(close + 1);
  }
  return terms;
}

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool root_at(std::string_view text, std::size_t at, std::string_view root) {
  if (text.size() - at < root.size()) return false;
  for (std::size_t j = 0; j < root.size(); ++j) {
    const char c = text[at + j];
    if ((ascii_letter(root[j]) ? static_cast<char>(c | 0x20) : c) != root[j]) return false;
  }
  return true;
}

}  // namespace

// The roots, lower-cased, each looked for as the text search looks for a word (two of its
// rarest bytes many places at a time, ASCII letters' case ignored; a root past ASCII in each
// form of its first characters), their places merged in order.
struct RootMatcher::Compiled {
  std::vector<RootFinder> finders;
  bool empty_root = false;  // matches everywhere

  void add(std::string_view root) {
    if (root.empty()) {
      empty_root = true;
      return;
    }
    for (auto& finder : RootFinder::of(root)) finders.push_back(std::move(finder));
  }

  // Calls `found(start)` for each place where a root begins, in order, while it returns true.
  template <typename Found>
  void each_start(std::string_view text, Found&& found) const {
    constexpr std::size_t kNone = std::string::npos;
    // Where each root is found next; questions have a few roots.
    std::vector<std::size_t> next(finders.size());
    for (std::size_t r = 0; r < finders.size(); ++r) next[r] = finders[r].find(text, 0);
    for (;;) {
      const std::size_t place = next.empty() ? kNone : *std::min_element(next.begin(), next.end());
      if (place == kNone || !found(place)) return;
      for (std::size_t r = 0; r < finders.size(); ++r)
        if (next[r] == place) next[r] = finders[r].find(text, place + 1);
    }
  }
};

RootMatcher::RootMatcher() : compiled_(std::make_unique<Compiled>()) {}
RootMatcher::~RootMatcher() = default;

bool RootMatcher::found_in(std::string_view input) const {
  if (compiled_->empty_root) return true;
  bool any = false;
  compiled_->each_start(input, [&](std::size_t) {
    any = true;
    return false;
  });
  return any;
}

std::vector<std::size_t> RootMatcher::starts_in(std::string_view input) const {
  std::vector<std::size_t> starts;
  if (compiled_->empty_root) {
    for (std::size_t at = 0; at < input.size(); ++at) starts.push_back(at);
    return starts;
  }
  compiled_->each_start(input, [&](std::size_t at) {
    starts.push_back(at);
    return true;
  });
  return starts;
}

bool RootMatcher::matches_everywhere() const { return compiled_->empty_root; }

std::shared_ptr<const RootMatcher> any_root(const std::vector<std::string>& roots) {
  if (roots.empty()) return nullptr;
  auto matcher = std::shared_ptr<RootMatcher>(new RootMatcher());
  for (const auto& root : roots) matcher->compiled_->add(root);
  return matcher;
}

Question analyse(std::string_view query) {
  std::string spaced(query);
  std::replace(spaced.begin(), spaced.end(), '|', ' ');
  const auto terms = query_terms(spaced);
  Question q;
  std::vector<std::vector<std::string>> term_keys;
  for (const auto& term : terms) {
    auto& keys = term_keys.emplace_back();
    for (auto token : token_parts(term)) keys.push_back(token_key(token));
    q.keys.insert(q.keys.end(), keys.begin(), keys.end());
  }
  std::sort(q.keys.begin(), q.keys.end());
  q.keys.erase(std::unique(q.keys.begin(), q.keys.end()), q.keys.end());
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!has_white_space(terms[t])) continue;
    q.phrases.push_back(terms[t]);
    auto& indexes = q.phrase_keys.emplace_back();
    for (const auto& key : term_keys[t])
      indexes.push_back(static_cast<std::size_t>(std::lower_bound(q.keys.begin(), q.keys.end(), key) - q.keys.begin()));
  }
  for (const auto& key : q.keys) {
    if (key.ends_with('y'))
      q.roots.push_back(key.substr(0, key.size() - 1));
    else if (key.ends_with("ate"))
      q.roots.push_back(key.substr(0, key.size() - 3));
    else
      q.roots.push_back(key);
    if (!is_ascii(key)) q.all_ascii = false;
  }
  q.matcher = any_root(q.roots);
  return q;
}

bool PassageCounts::any() const {
  return std::any_of(counts.begin(), counts.end(), [](std::uint64_t n) { return n != 0; });
}

namespace {

bool is_mark(unsigned char c) { return c == '.' || c == '-' || c == '\''; }

// Whether `each_token` gives a token beginning at `at`, where a character begins: a token
// character other than a mark, after marks only back to the text's start or a character that
// is no token character.
bool token_begins_at(std::string_view input, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  if (bytes[at] < 0x80) {
    if (!kAsciiTokenChars[bytes[at]] || is_mark(bytes[at])) return false;
  } else {
    // A character past ASCII is never a mark; a sequence that is not one is no token's.
    auto i = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(input.size()), c);
    if (!is_token_char(c)) return false;
  }
  std::size_t run = at;
  while (run > 0 && is_mark(bytes[run - 1])) --run;
  if (run == 0) return true;
  if (bytes[run - 1] < 0x80) return !kAsciiTokenChars[bytes[run - 1]];
  // The character before is past ASCII: read forward from the last ASCII byte before it, as
  // `each_token` reads (no sequence it reads holds an ASCII byte).
  std::size_t from = run - 1;
  while (from > 0 && bytes[from - 1] >= 0x80) --from;
  const auto end = static_cast<int32_t>(run);
  UChar32 c = 0;
  for (auto i = static_cast<int32_t>(from); i < end;) U8_NEXT(bytes, i, end, c);
  return !is_token_char(c);
}

// The token `each_token` gives that begins at `at`.
std::string_view token_from(std::string_view input, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const auto length = static_cast<int32_t>(input.size());
  auto end = static_cast<int32_t>(at);
  while (end < length) {
    if (bytes[end] < 0x80) {
      if (!kAsciiTokenChars[bytes[end]]) break;
      ++end;
      continue;
    }
    int32_t next = end;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_token_char(c)) break;
    end = next;
  }
  return trim_marks(input.substr(at, static_cast<std::size_t>(end) - at));
}

// The index of a token's key, if it is a key's token; `bytewise`: the token's bytes may be
// tested for an ASCII root before it is lowered.
std::optional<std::size_t> key_index(std::string_view token, const Question& q, bool bytewise) {
  // ASCII roots are tested on the token's bytes before it is lowered.
  if (bytewise && q.all_ascii &&
      std::none_of(q.roots.begin(), q.roots.end(), [&](const std::string& root) { return root_at(token, 0, root); }))
    return std::nullopt;
  std::string word = unicode::lower(token);
  const bool rooted =
      std::any_of(q.roots.begin(), q.roots.end(), [&](const std::string& root) { return word.starts_with(root); });
  if (!rooted) return std::nullopt;
  drop_possessive(word);
  const std::string key = stem(word);
  const auto found = std::lower_bound(q.keys.begin(), q.keys.end(), key);
  if (found == q.keys.end() || *found != key) return std::nullopt;
  return static_cast<std::size_t>(found - q.keys.begin());
}

// Adds a token's count to its key's, if it is a key's token.
void count_token(std::string_view token, const Question& q, bool bytewise, PassageCounts& out) {
  if (const auto k = key_index(token, q, bytewise)) ++out.counts[*k];
}

}  // namespace

PassageCounts passage_counts(std::string_view input, const Question& q, bool may_hold) {
  PassageCounts out;
  out.counts.assign(q.keys.size(), 0);
  if (!may_hold) {
    out.length = token_count(input);
    return out;
  }
  // With no character that lower-cases into ASCII (nor into several), a token's lower-cased
  // form begins with a root exactly where its own first characters are a form of the root's:
  // only the tokens beginning where the matcher finds a root are looked at.
  if (q.matcher && !q.matcher->matches_everywhere() && !may_lower_into_ascii(input)) {
    out.length = token_count(input);
    for (const std::size_t at : q.matcher->starts_in(input))
      if (token_begins_at(input, at)) count_token(token_from(input, at), q, true, out);
    return out;
  }
  if (!may_hold_key(input, q)) {
    out.length = token_count(input);
    return out;
  }
  const bool bytewise = q.matcher && !may_lower_into_ascii(input);
  each_token(input, [&](std::string_view token) {
    ++out.length;
    count_token(token, q, bytewise, out);
  });
  return out;
}

namespace {

// The keys of tokens, as met on this thread for the question asked last: the same words
// begin where a root does in file after file.
// A token met before is looked up as it lies in the text, without a string made of it.
struct KnownTokens {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view token) const noexcept { return std::hash<std::string_view>{}(token); }
  };
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::optional<std::size_t>, Hash, std::equal_to<>> known;

  std::optional<std::size_t> key(std::string_view token, const Question& q) {
    constexpr std::size_t kMostKnown = 4096;
    if (keys != q.keys || known.size() > kMostKnown) {
      keys = q.keys;
      known.clear();
    }
    if (const auto at = known.find(token); at != known.end()) return at->second;
    return known.emplace(std::string(token), key_index(token, q, true)).first->second;
  }
  bool keyed(std::string_view token, const Question& q) { return key(token, q).has_value(); }
};

thread_local KnownTokens tokens;

}  // namespace

PassageCounts passage_counts_at(std::string_view text, std::string_view passage, std::uint64_t length,
                                const std::vector<std::size_t>& starts, const Question& q) {
  PassageCounts out;
  out.counts.assign(q.keys.size(), 0);
  out.length = length;
  const auto offset = static_cast<std::size_t>(passage.data() - text.data());
  for (auto at = std::lower_bound(starts.begin(), starts.end(), offset);
       at != starts.end() && *at < offset + passage.size(); ++at)
    if (const auto k = tokens.key(token_from(passage, *at - offset), q)) ++out.counts[*k];
  return out;
}

std::vector<std::size_t> key_starts(std::string_view input, const Question& q) {
  std::vector<std::size_t> starts;
  if (!q.matcher) return starts;
  const auto keep = [&](std::size_t at) {
    if (token_begins_at(input, at) && tokens.keyed(token_from(input, at), q)) starts.push_back(at);
    return true;
  };
  if (q.matcher->compiled_->empty_root) {
    for (std::size_t at = 0; at < input.size(); ++at) keep(at);
    return starts;
  }
  q.matcher->compiled_->each_start(input, keep);
  return starts;
}

bool may_hold_key(std::string_view input, const Question& q) {
  const auto holds_no_root_lowered = [&] {
    const std::string lowered = lower_by_character(input);
    return std::none_of(q.roots.begin(), q.roots.end(),
                        [&](const std::string& root) { return lowered.find(root) != std::string::npos; });
  };
  if (q.matcher) {
    // A text none of whose characters lower-cases into ASCII (nor into several) holds a key
    // exactly where a key's token begins. Another is looked at lowered, character by
    // character: a capital sigma is not told apart at a word's end there, so only ASCII roots
    // are looked for in it.
    if (!may_lower_into_ascii(input)) return !key_starts(input, q).empty();
    return q.matcher->found_in(input) || !q.all_ascii || !holds_no_root_lowered();
  }
  if (q.all_ascii) return !holds_no_root_lowered();
  return true;
}

std::optional<std::vector<std::size_t>> root_starts(std::string_view input, const Question& q, bool past_latin1) {
  // Without characters that lower-case into ASCII, a part of the text holds a key exactly
  // where a token of a key begins in it (the whole text too); tokens hold no white space, so
  // none crosses a line.
  if (!q.matcher || (past_latin1 && may_lower_into_ascii(input))) return std::nullopt;
  return key_starts(input, q);
}

}  // namespace pemrik_core::recall
