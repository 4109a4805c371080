/*
 * Turns bytes in a known, labelled or guessed encoding into UTF-8 text. Unlabelled bytes go
 * through decode_text, which looks for a byte order mark, then tests for UTF-8, then settles on
 * windows-1252. For labelled bytes, encoding_for_label first gives the canonical name, and
 * decode_labelled lets a mark override it before decode_with picks a decoder written here or an
 * ICU converter. The two older_encoding functions judge a sample with needs_decoding and decode
 * the whole only when the sample calls for it. The state kept between calls is the list of open
 * ICU converters, one list per thread.
 */
#include "pemrik_core/extract/encoding.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/unicode.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pemrik_core::extract {
namespace {

using Bytes = std::string_view;

// WHATWG encoding labels and the canonical names they map to.
struct Label {
  std::string_view label;
  std::string_view encoding;
};
// Many labels share one encoding, and some name a wider one than they say: "us-ascii" and
// "iso-8859-1" both give windows-1252, "gb2312" gives GBK. Each name on the right must be spelt
// exactly as decode_with tests it or as kConverters lists it; a name found in neither place is
// decoded as windows-1252.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"}, {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
    {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"}, {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"}, {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"}, {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The ICU converter behind each canonical name that ICU decodes for us.
struct Converter {
  std::string_view encoding;
  // Passed to ucnv_open, and its address is also the key under which converter_for keeps the open
  // converter, so it must point to storage that lives as long as the program.
  const char* icu;
};
// UTF-8, UTF-16, windows-1252, x-user-defined and replacement are absent because decode_with
// handles them before it searches here. ISO-8859-8-I shares the ISO-8859-8 converter: the two
// differ in the order the text is laid out, not in what the bytes mean.
constexpr Converter kConverters[] = {
    {"IBM866", "ibm-866_P100-1995"},      {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},         {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},         {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},         {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},       {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},       {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},       {"ISO-8859-16", "ISO-8859-16"},
    {"KOI8-R", "KOI8-R"},                 {"KOI8-U", "KOI8-U"},
    {"macintosh", "macos-0_2-10.2"},      {"windows-874", "windows-874-2000"},
    {"windows-1250", "windows-1250"},     {"windows-1251", "windows-1251"},
    {"windows-1253", "windows-1253"},     {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},     {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},     {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "macos-7_3-10.2"}, {"GBK", "windows-936-2000"},
    {"gb18030", "gb18030"},               {"Big5", "Big5-HKSCS"},
    {"EUC-JP", "EUC-JP"},                 {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "ibm-943_P15A-2003"},   {"EUC-KR", "windows-949-2000"},
};

// windows-1252 as WHATWG defines it: bytes 0x80..0x9F map to these, the rest to U+00A0..U+00FF
// (and the five bytes that code page leaves open map to the C1 controls of the same number).
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// U+FFFD in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Every byte has a mapping, so this can't fail and never writes U+FFFD, which is why the other
// decoders can fall back on it. Byte 0x41 is copied as it is, 0x93 takes entry 0x13 of the table,
// U+201C, and 0xE9 becomes U+00E9.
std::string decode_1252(Bytes bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) {
    if (b < 0x80) out += static_cast<char>(b);
    else if (b < 0xA0) unicode::append_utf8(out, kHigh1252[b - 0x80]);
    else unicode::append_utf8(out, b);
  }
  return out;
}

// The bytes come without their mark: a mark left in place would be decoded as a character, U+FEFF.
// Surrogates that don't form a pair become U+FFFD, so the output holds no encoded surrogates.
std::string decode_utf16(Bytes bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  // Reads two bytes with no bounds check; callers make sure that i + 1 lies inside the bytes.
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b));
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A pair needs four bytes from i on. When they are missing or the second unit is no low
      // surrogate, only the lone high one is replaced, and the next unit is then read on its own,
      // so a good character after it isn't lost.
      if (i + 3 < bytes.size()) {
        const char16_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each surrogate carries ten bits above 0x10000. For D83D DE00 that is 0x10000 + (0x3D
          // << 10) + 0x200 = 0x1F600.
          unicode::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
          // Skips the low surrogate; the loop's own step skips the high one.
          i += 2;
          continue;
        }
      }
      out += kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      unicode::append_utf8(out, u);
    }
  }
  if (i < bytes.size()) out += kReplacement;  // an odd byte at the end
  return out;
}

// ASCII stays as it is and the upper half moves to the private use area: 0x80 becomes U+F780 and
// 0xFF becomes U+F7FF, so each byte can still be told from the text.
std::string decode_user_defined(Bytes bytes) {
  std::string out;
  for (unsigned char b : bytes) unicode::append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
  return out;
}

// Writes U+FFFD for every sequence the converter cannot map, whatever its own substitute is.
void replace_bad_bytes(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* status) {
  // ICU also calls this for events in the converter's life, whose reasons are numbered after
  // UCNV_IRREGULAR; nothing may be written for those.
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone
  static const UChar replacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  // The status arrives holding the error that led to this call. It has to be cleared first, since
  // ICU functions do nothing when handed a failed status, and clearing it also lets the conversion
  // go on.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Lets unique_ptr own a converter, so a thread's converters are closed when its list is destroyed
// at thread exit.
struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// One open converter per encoding and thread: RTF and mail decode many short runs.
UConverter* converter_for(const char* name) {
  // The list owns the converters and callers only borrow them. Growing the list moves the owning
  // pointers, not the converters, so a borrowed one stays valid, but it must not be handed to
  // another thread.
  thread_local std::vector<std::pair<const char*, std::unique_ptr<UConverter, CloseConverter>>> open;
  for (auto& [opened, converter] : open) {
    // Compares addresses, not text, which works because the names are the literals in kConverters.
    // Equal text at another address would just open a second converter.
    if (opened == name) {
      // Drops what the last run left behind, such as a half-read character or the character set an
      // ISO-2022-JP escape had switched to, which would otherwise leak into this text.
      ucnv_resetToUnicode(converter.get());
      return converter.get();
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, CloseConverter> converter(ucnv_open(name, &status));
  // Nothing is stored for a converter that won't open, so the next call tries again; decode_icu
  // reads the bytes as windows-1252 instead.
  if (U_FAILURE(status) || !converter) return nullptr;
  ucnv_setToUCallBack(converter.get(), replace_bad_bytes, nullptr, nullptr, nullptr, &status);
  open.emplace_back(name, std::move(converter));
  return open.back().second.get();
}

// Converts in rounds through a fixed UTF-16 buffer, so long input needs no UTF-16 copy of its full
// length.
std::string decode_icu(const char* name, Bytes bytes) {
  UConverter* converter = converter_for(name);
  if (!converter) return decode_1252(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::vector<UChar> buffer(16384);
  const char* source = bytes.data();
  const char* end = bytes.data() + bytes.size();
  std::string chunk;
  bool done = false;
  while (!done) {
    UChar* target = buffer.data();
    // An overflow from the round before would make ICU return at once, so the status is cleared
    // each time.
    status = U_ZERO_ERROR;
    // Moves source past what it consumed, so the next round carries on from there. The flush flag
    // is true because all the input is present: a character cut off at the end is then reported to
    // replace_bad_bytes instead of being held back for more bytes.
    ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, end, nullptr,
                   true, &status);
    // Overflow only means that the buffer is full and more text is waiting; any other status ends
    // the loop after this round.
    if (status != U_BUFFER_OVERFLOW_ERROR) done = true;
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) break;
    const auto units = static_cast<int32_t>(target - buffer.data());
    int32_t length = 0;
    UErrorCode utf8_status = U_ZERO_ERROR;
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units, so the result fits: 16384 units get 49156 bytes.
    chunk.resize(static_cast<std::size_t>(units) * 3 + 4);
    u_strToUTF8WithSub(chunk.data(), static_cast<int32_t>(chunk.size()), &length, buffer.data(),
                       units, 0xFFFD, nullptr, &utf8_status);
    out.append(chunk.data(), static_cast<std::size_t>(length));
  }
  return out;
}

// Length of the longest prefix of valid UTF-8.
bool has_high_byte(Bytes bytes) {
  // True for any non-ASCII byte. Callers pass a prefix already found to be valid UTF-8, where such
  // a byte proves at least one whole multi-byte character.
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

enum class Mark { None, Utf8, Utf16Le, Utf16Be };

// Only reports the mark; callers cut it off themselves, three bytes for UTF-8 and two for UTF-16.
Mark byte_order_mark(Bytes bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return Mark::Utf8;
  if (bytes.starts_with("\xFF\xFE")) return Mark::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) return Mark::Utf16Be;
  return Mark::None;
}

}  // namespace

// Guesses in order of evidence, and a mark settles it.
std::string decode_text(std::string_view bytes) {
  switch (byte_order_mark(bytes)) {
    case Mark::Utf8: return unicode::valid_utf8(bytes.substr(3));
    case Mark::Utf16Le: return decode_utf16(bytes.substr(2), true);
    case Mark::Utf16Be: return decode_utf16(bytes.substr(2), false);
    case Mark::None: break;
  }
  const std::size_t prefix = unicode::valid_prefix(bytes);
  if (prefix == bytes.size()) return std::string(bytes);
  // A valid multi-byte character before the first bad byte is strong evidence of damaged UTF-8.
  // With only ASCII before it, windows-1252 is likelier: "caf" followed by 0xE9 has a valid prefix
  // of 3 with no high byte, and reads as "café".
  if (has_high_byte(bytes.substr(0, prefix))) return unicode::valid_utf8(bytes);
  return decode_1252(bytes);
}

std::string decode_text(std::string&& bytes) {
  // Hands back the caller's buffer without a copy when the bytes are already the answer. UTF-8
  // with a mark doesn't qualify, because its first three bytes have to go.
  if (byte_order_mark(bytes) == Mark::None && unicode::is_valid_utf8(bytes)) return std::move(bytes);
  return decode_text(std::string_view(bytes));
}

// True when decode_text would read the bytes as UTF-16 or windows-1252, false when it would treat
// them as UTF-8, even damaged. It repeats that function's tests, so a change to one belongs in the
// other too.
bool needs_decoding(std::string_view bytes) {
  switch (byte_order_mark(bytes)) {
    case Mark::Utf8: return false;
    case Mark::Utf16Le:
    case Mark::Utf16Be: return true;
    case Mark::None: break;
  }
  const std::size_t prefix = unicode::valid_prefix(bytes);
  if (prefix == bytes.size()) return false;
  return !has_high_byte(bytes.substr(0, prefix));
}

// The result points into kLabels, not into the label, so it outlives the argument. An empty or
// blank label matches no entry and gives nullopt.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!label.empty() && space(label.front())) label.remove_prefix(1);
  while (!label.empty() && space(label.back())) label.remove_suffix(1);
  for (const auto& entry : kLabels)
    if (unicode::ascii_iequal(label, entry.label)) return entry.encoding;
  return std::nullopt;
}

// Expects a canonical name in its exact spelling, not a label: "utf-8" in lower case would match
// nothing and end as windows-1252. Marks aren't looked for here; decode_labelled does that first.
std::string decode_with(std::string_view encoding, std::string_view bytes) {
  if (encoding == "UTF-8") return unicode::valid_utf8(bytes);
  if (encoding == "windows-1252") return decode_1252(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, true);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, false);
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  // The whole input becomes a single U+FFFD, however long it is, and empty input stays empty.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  for (const auto& converter : kConverters)
    if (converter.encoding == encoding) return decode_icu(converter.icu, bytes);
  return decode_1252(bytes);
}

// A mark in the bytes outranks the label: bytes starting EF BB BF are read as UTF-8 even when
// labelled windows-1252.
std::string decode_labelled(std::string_view encoding, std::string_view bytes) {
  switch (byte_order_mark(bytes)) {
    case Mark::Utf8: return unicode::valid_utf8(bytes.substr(3));
    case Mark::Utf16Le: return decode_utf16(bytes.substr(2), true);
    case Mark::Utf16Be: return decode_utf16(bytes.substr(2), false);
    case Mark::None: break;
  }
  return decode_with(encoding, bytes);
}

namespace {

// How much of a file shows its encoding.
constexpr std::uint64_t kSniffBytes = 65'536;

}  // namespace

std::optional<std::string> older_encoding_of(std::string_view bytes) {
  std::string_view head = bytes.substr(0, kSniffBytes);
  // A cut at the size limit can split a multi-byte character, and the torn end would look like
  // invalid UTF-8. Ending at the last newline leaves whole lines to judge; a head without a
  // newline is judged as it is.
  if (const auto newline = head.rfind('\n'); newline != std::string_view::npos) head = head.substr(0, newline + 1);
  if (!needs_decoding(head)) return std::nullopt;
  // The sample only decides whether to decode; the text returned is that of all the bytes.
  return decode_text(bytes);
}

// Nullopt stands both for a file that couldn't be read and for one that needs no decoding, so
// callers can't tell the two apart.
std::optional<std::string> older_encoding_text(const std::filesystem::path& real, const std::filesystem::path& root) {
  // Compares the paths as text. The '/' after the root keeps "/drive2/a" from passing as below
  // "/drive", and it means the root must come without a trailing slash.
  const bool below = !root.empty() && real.native().starts_with(root.native()) &&
                     real.native().size() > root.native().size() && real.native()[root.native().size()] == '/';
  const auto read = [&](std::uint64_t limit) {
    return below ? files::read_start_beneath(root, real, limit) : files::read_start(real, limit);
  };
  // Reads a small sample first, so a file already in UTF-8 costs one short read rather than a full
  // one.
  auto sample = read(kSniffBytes);
  if (!sample) return std::nullopt;
  std::string_view head = *sample;
  if (const auto newline = head.rfind('\n'); newline != std::string_view::npos) head = head.substr(0, newline + 1);
  if (!needs_decoding(head)) return std::nullopt;
  // Starts again from the beginning of the file, with kMaxDocument as the limit for the text
  // returned.
  auto whole = read(kMaxDocument);
  if (!whole) return std::nullopt;
  return decode_text(*whole);
}

}  // namespace pemrik_core::extract
