#include "pemrik_core/unicode.hpp"

#include "pemrik_core/cpu.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pemrik_core::unicode {

Utf8Prefix utf8_prefix_bytewise(std::string_view text, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
  bool past_latin1 = false;
  while (i < n) {
    // ASCII sixteen bytes at a time, up to the first byte that is not.
#if defined(__SSE2__)
    if (n - i >= 16) {
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
      if (high == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t min;
    if ((b & 0xE0) == 0xC0) length = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) length = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0) length = 4, min = 0x10000;
    else return {i, past_latin1};
    if (i + length > n) return {i, past_latin1};
    char32_t c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return {i, past_latin1};
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {i, past_latin1};
    if (c >= 0x100) past_latin1 = true;
    i += length;
  }
  return {n, past_latin1};
}

namespace {

#if defined(__x86_64__)
// The UTF-8 check 32 bytes at a time: each byte is looked up by its own high half and by
// the two halves of the byte before it, and a table says which faults each pair may show
// (a lead not followed by enough continuation bytes, a continuation byte with no lead, an
// overlong form, a surrogate, a code point past U+10FFFF); the bytes two and three on from
// a lead of three or four bytes must be continuation bytes. Blocks are checked while none
// shows a fault; gives where the bytewise check takes over: the first character that may
// cross or follow the last block whose every pair was clear, which is well-formed up to
// there, with whether a character past Latin-1 (a lead byte from 0xC4 on) stands before it.
constexpr std::uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                       kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                       kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high half of the byte before.
constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                          // continuation
    kTooShort | kOverlong2,                                                               // C0-CF
    kTooShort,                                                                            // D0-DF
    kTooShort | kOverlong3 | kSurrogate,                                                  // E0-EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};                                  // F0-FF
// By the low half of the byte before.
constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
// By the high half of the byte itself.
constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,            // 80-8F
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                             // 90-9F
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // A0-AF
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // B0-BF
    kTooShort, kTooShort, kTooShort, kTooShort};                                             // C0-FF

__attribute__((target("avx2"))) inline __m256i table_of(const std::uint8_t (&table)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The block's bytes moved on by `N`, the last `N` bytes of the block before shifted in.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

__attribute__((target("avx2"))) Utf8Prefix utf8_prefix_wide(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const __m256i first_high = table_of(kFirstHigh), first_low = table_of(kFirstLow),
                second_high = table_of(kSecondHigh);
  const __m256i halves = _mm256_set1_epi8(0x0F);
  // Bytes that end a block inside a character: a lead of two or more bytes last, of three
  // or more next to last, of four third to last.
  const __m256i ends_inside = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  __m256i previous = _mm256_setzero_si256();
  // The block before ends between characters: an ASCII block after it has no fault.
  bool previous_whole = true;
  // Whether a lead from 0xC4 on stands in the blocks before the last clear one.
  bool past_latin1 = false, past_latin1_last = false;
  std::size_t at = 0;
  for (; at + 32 <= n; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(block));
    if (high == 0 && previous_whole) {
      past_latin1 = past_latin1 || past_latin1_last;
      past_latin1_last = false;
      previous = block;
      continue;
    }
    const __m256i prev1 = before<1>(block, previous);
    const __m256i fault = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), halves)),
                         _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, halves))),
        _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(block, 4), halves)));
    // Only bytes from 0xE0 (two before) or 0xF0 (three before) on keep their top bit.
    const __m256i third = _mm256_subs_epu8(before<2>(block, previous), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before<3>(block, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i error = _mm256_xor_si256(must_continue, fault);
    if (!_mm256_testz_si256(error, error)) break;
    // Bytes from 0xC4 on: unsigned compare as a saturating subtraction.
    const __m256i wide = _mm256_subs_epu8(block, _mm256_set1_epi8(static_cast<char>(0xC3)));
    past_latin1 = past_latin1 || past_latin1_last;
    past_latin1_last = !_mm256_testz_si256(wide, wide);
    previous = block;
    const __m256i inside = _mm256_subs_epu8(block, ends_inside);
    previous_whole = _mm256_testz_si256(inside, inside);
  }
  // Everything up to the start of the last clear block is well-formed but for a character
  // that may begin up to three bytes before it and end inside it; the bytewise check takes
  // over at that character.
  std::size_t from = at >= 32 ? at - 32 : 0;
  while (from > 0 && (p[from] & 0xC0) == 0x80) --from;
  const Utf8Prefix rest = utf8_prefix_bytewise(text, from);
  return {rest.length, past_latin1 || rest.past_latin1};
}
#endif

}  // namespace

Utf8Prefix utf8_prefix(std::string_view text) {
#if defined(__x86_64__)
  if (text.size() >= 64 && cpu::has_avx2()) return utf8_prefix_wide(text);
#endif
  return utf8_prefix_bytewise(text);
}

std::size_t valid_prefix(std::string_view text) { return utf8_prefix(text).length; }

bool is_valid_utf8(std::string_view text) { return valid_prefix(text) == text.size(); }

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    while (i < length && bytes[i] < 0x80) ++i;  // ASCII runs are copied whole
    if (i != start) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// White_Space and is_alphanumeric's answer for U+0000..U+00FF, so that text of these, and the
// tables built from them before main, need no call into ICU (the test holds them to ICU's).
struct Latin1Classes {
  std::uint64_t space[4]{}, alphanumeric[4]{};
  constexpr void set(std::uint64_t (&bits)[4], unsigned first, unsigned last) {
    for (unsigned c = first; c <= last; ++c) bits[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  constexpr Latin1Classes() {
    set(space, 0x09, 0x0D);
    set(space, 0x20, 0x20);
    set(space, 0x85, 0x85);
    set(space, 0xA0, 0xA0);
    set(alphanumeric, '0', '9');
    set(alphanumeric, 'A', 'Z');
    set(alphanumeric, 'a', 'z');
    set(alphanumeric, 0xAA, 0xAA);  // ª
    set(alphanumeric, 0xB2, 0xB3);  // ² ³
    set(alphanumeric, 0xB5, 0xB5);  // µ
    set(alphanumeric, 0xB9, 0xBA);  // ¹ º
    set(alphanumeric, 0xBC, 0xBE);  // ¼ ½ ¾
    set(alphanumeric, 0xC0, 0xD6);
    set(alphanumeric, 0xD8, 0xF6);
    set(alphanumeric, 0xF8, 0xFF);
  }
  static constexpr bool has(const std::uint64_t (&bits)[4], char32_t c) { return (bits[c / 64] >> (c % 64)) & 1; }
};
constexpr Latin1Classes kLatin1;

// UTF-8 to UTF-16 and back as ICU's UnicodeString does: each ill-formed sequence is U+FFFD.
std::u16string to_utf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::string to_utf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');  // at most three bytes a unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// A full case mapping of the whole text, which may grow it; sized again when it does.
std::string map_case(std::string_view text, const char* locale, CaseMapping mapping) {
  const std::u16string source = to_utf16(text);
  std::u16string target(source.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = mapping(target.data(), static_cast<int32_t>(target.size()), source.data(),
                           static_cast<int32_t>(source.size()), locale, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    target.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = mapping(target.data(), length, source.data(), static_cast<int32_t>(source.size()), locale, &status);
  }
  if (U_FAILURE(status)) return to_utf8(source);
  return to_utf8(std::u16string_view(target.data(), static_cast<std::size_t>(length)));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x100) return Latin1Classes::has(kLatin1.space, c);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x100) return Latin1Classes::has(kLatin1.alphanumeric, c);
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto mask = U_GET_GC_MASK(cp);
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::string_view trim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (char32_t c : code_points(text)) {
    if (is_white_space(c)) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      append_utf8(current, c);
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; end < text.size() && n < count; ++n) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const auto& piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string lower(std::string_view text) {
  // ASCII text, the common case, lowers the same byte by byte.
  if (is_ascii(text)) return ascii_lower(text);
  return map_case(text, "", u_strToLower);
}

std::string lower_in_default_locale(std::string_view text) { return map_case(text, nullptr, u_strToLower); }

std::string upper(std::string_view text) {
  if (is_ascii(text)) return ascii_upper(text);
  return map_case(text, "", u_strToUpper);
}

std::string nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);  // ASCII is its own NFC
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(text);
  const std::u16string source = to_utf16(text);
  const auto source_length = static_cast<int32_t>(source.size());
  if (unorm2_isNormalized(normalizer, source.data(), source_length, &status) && U_SUCCESS(status))
    return std::string(text);
  status = U_ZERO_ERROR;
  const int32_t length = unorm2_normalize(normalizer, source.data(), source_length, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
  std::u16string normal(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(normalizer, source.data(), source_length, normal.data(), length, &status);
  if (U_FAILURE(status)) return std::string(text);
  return to_utf8(normal);
}

std::u32string lower_char(char32_t c) {
  UChar source[2];
  int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), error);
  (void)error;  // a scalar value always fits in two UTF-16 units
  UChar target[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(target, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(target, i, length, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i)
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
  return true;
}

bool ascii_iends_with(std::string_view text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() && ascii_istarts_with(text.substr(text.size() - lower_suffix.size()), lower_suffix);
}

std::string_view ascii_trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace pemrik_core::unicode
