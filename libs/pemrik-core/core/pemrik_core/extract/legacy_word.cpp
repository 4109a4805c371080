/*
 * Reads the text of a binary Word document, whose characters lie in pieces scattered over the main
 * stream. The header of that stream says which table stream to use and where in it the piece table
 * lies. The pieces are decoded in table order into one run of UTF-16 units, which is then cut into
 * the body, footnotes and other stories by the character counts in the header. Each story is
 * cleaned of field codes and control marks and added as a section. The header checks must come in
 * their present order, since later offsets depend on sizes read earlier.
 */
#include "pemrik_core/extract/legacy_word.hpp"

#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/little_endian.hpp"
#include "pemrik_core/unicode.hpp"

#include <optional>
#include <vector>

namespace pemrik_core::extract::legacy {
namespace {

using little_endian::u16;
using little_endian::u32;

// Tested after each whole piece, so the piece that crosses the limit is still kept.
constexpr std::size_t kMaxUnits = 0x2000000;

const std::string kDamaged = "the Word document is damaged";

}  // namespace

// Only 0x80 to 0x9F differ from Latin-1; any other byte is its own code point.
char16_t windows_1252(unsigned char byte) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
  return byte;
}

// Turns one story into UTF-8. A field is stored as 0x13, code, 0x14, result, 0x15, and only its
// result is shown. Fields nest, hence the stack; text is dropped while any enclosing field is
// still in its code, even if it is the result of an inner field. Stray separators and end marks
// are ignored.
std::string word_text(std::u16string_view story) {
  std::string out;
  enum class Field { Code, Result };
  std::vector<Field> fields;
  std::size_t codes = 0;  // how many states on the stack are field codes
  for (std::size_t i = 0; i < story.size(); ++i) {
    char32_t c = story[i];
    if (c == 0x13) {
      fields.push_back(Field::Code);
      ++codes;
      continue;
    }
    if (c == 0x14) {
      if (!fields.empty() && fields.back() == Field::Code) {
        fields.back() = Field::Result;
        --codes;
      }
      continue;
    }
    if (c == 0x15) {
      if (!fields.empty()) {
        // A field may end without a separator; if it weren't uncounted here, all the text after it
        // would be dropped.
        if (fields.back() == Field::Code) --codes;
        fields.pop_back();
      }
      continue;
    }
    if (codes > 0) continue;
    // Joins a surrogate pair into one code point: 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < story.size() && story[i + 1] >= 0xDC00 && story[i + 1] <= 0xDFFF) {
      unicode::append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (story[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    // A surrogate without its partner has no valid UTF-8 form, so the replacement character stands
    // in.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    // A cell mark adds a tab, and a mark straight after a tab turns it into a line feed to end the
    // row: a, mark, b, mark, mark gives a, tab, b, line feed.
    if (c == 0x07) {
      if (!out.empty() && out.back() == '\t') out.back() = '\n';
      else out += '\t';
    } else if (c == 0x0B || c == 0x0C || c == 0x0D || c == 0x0E) {
      out += '\n';
    } else if (c == 0x1E) {
      out += '-';
    } else if (c == 0xA0) {
      out += ' ';
    } else if (c == '\t') {
      out += '\t';
    } else if (c < 0x20) {
      // other controls, the optional hyphen and line feeds are dropped
    } else {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

Text word(std::string_view bytes) {
  auto file = compound::Compound::open(bytes);
  if (!file) return std::unexpected(std::string("not a valid Office 97\u20132003 file"));
  auto stream = file->stream("/WordDocument");
  if (!stream || stream->size() < 2 || u16(*stream, 0) != 0xA5EC) return std::unexpected(std::string("not a Word document"));
  const std::string_view doc = *stream;
  if (doc.size() < 4 || u16(doc, 2) < 0xC0)
    return std::unexpected(std::string("saved by Word 95 or older, which Pemrik can't read"));
  const std::uint16_t flags = doc.size() >= 12 ? u16(doc, 10) : 0;
  if (flags & 0x0100) return std::unexpected(std::string("it's protected with a password"));
  auto table = file->stream((flags & 0x0200) ? "/1Table" : "/0Table");
  if (!table) return std::unexpected(kDamaged);
  if (doc.size() < 34) return std::unexpected(kDamaged);
  // The header holds two arrays of variable length, csw 16-bit values and then cslw 32-bit ones,
  // so whatever follows has to be located from these counts. With 14 and 22, base is 36 + 28 + 88
  // = 152.
  const std::size_t csw = u16(doc, 32);
  if (doc.size() < 36 + 2 * csw) return std::unexpected(kDamaged);
  const std::size_t cslw = u16(doc, 34 + 2 * csw);
  const std::size_t base = 36 + 2 * csw + 4 * cslw;
  if (doc.size() < base + 274) return std::unexpected(kDamaged);
  const std::uint32_t fc_clx = u32(doc, base + 266);
  const std::uint32_t lcb_clx = u32(doc, base + 270);
  // Added in 64 bits, as the sum of two 32-bit values could wrap and pass the test.
  if (lcb_clx == 0 || static_cast<std::uint64_t>(fc_clx) + lcb_clx > table->size()) return std::unexpected(kDamaged);
  // A count lying beyond the stream reads as 0, which makes its story empty rather than failing
  // the document.
  auto count = [&](std::size_t at) -> std::uint32_t { return at + 4 <= doc.size() ? u32(doc, at) : 0; };
  const std::uint64_t stories[6] = {count(48 + 2 * csw), count(52 + 2 * csw), count(56 + 2 * csw),
                                    count(64 + 2 * csw), count(68 + 2 * csw),
                                    static_cast<std::uint64_t>(count(72 + 2 * csw)) + count(76 + 2 * csw)};

  const std::string_view clx = std::string_view(*table).substr(fc_clx, lcb_clx);
  std::optional<std::string_view> plc;
  // Blocks of type 1 may come before the piece table and are stepped over by their 16-bit length;
  // type 2 is the table itself and ends the search.
  for (std::size_t at = 0; at < clx.size();) {
    const unsigned char type = static_cast<unsigned char>(clx[at]);
    if (type == 1) {
      if (at + 3 > clx.size()) return std::unexpected(kDamaged);
      at += 3 + u16(clx, at + 1);
    } else if (type == 2) {
      if (at + 5 > clx.size()) return std::unexpected(kDamaged);
      const std::uint32_t length = u32(clx, at + 1);
      if (static_cast<std::uint64_t>(at) + 5 + length > clx.size()) return std::unexpected(kDamaged);
      plc = clx.substr(at + 5, length);
      break;
    } else {
      return std::unexpected(kDamaged);
    }
  }
  if (!plc) return std::unexpected(kDamaged);

  // The table is n + 1 four-byte character positions followed by n eight-byte descriptors, 12n + 4
  // bytes in all: 28 bytes hold 2 pieces, with descriptors starting at byte 12.
  const std::size_t pieces = plc->size() < 12 ? 0 : (plc->size() - 4) / 12;
  std::u16string units;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::int64_t from = static_cast<std::int32_t>(u32(*plc, 4 * i));
    const std::int64_t to = static_cast<std::int32_t>(u32(*plc, 4 * (i + 1)));
    const std::uint64_t chars = to > from ? static_cast<std::uint64_t>(to - from) : 0;
    const std::uint32_t fc = u32(*plc, 4 * (pieces + 1) + 8 * i + 2);
    // This bit marks one byte per character, and the stored position is then twice the real one:
    // 0x40001000 points to byte 0x800.
    const bool eight_bit = fc & 0x40000000;
    const std::uint64_t position = fc & 0x3FFFFFFF;
    if (eight_bit) {
      const std::uint64_t at = position / 2;
      // A piece reaching outside the stream is left out and the others are still read. Testing the
      // position first keeps the subtraction from wrapping.
      if (at > doc.size() || chars > doc.size() - at) continue;
      for (std::uint64_t k = 0; k < chars; ++k) units += windows_1252(static_cast<unsigned char>(doc[at + k]));
    } else {
      if (position > doc.size() || 2 * chars > doc.size() - position) continue;
      for (std::uint64_t k = 0; k < chars; ++k) units += static_cast<char16_t>(u16(doc, position + 2 * k));
    }
    if (units.size() > kMaxUnits) break;
  }

  static constexpr const char* kHeadings[6] = {nullptr, "Footnotes", "Headers and footers", "Comments", "Endnotes",
                                               "Text boxes"};
  std::string out;
  const std::u16string_view all = units;
  std::uint64_t start = 0;
  for (int s = 0; s < 6; ++s) {
    // Both ends are held to the text really collected, because substr throws when its start is
    // past the end.
    const std::uint64_t begin = std::min<std::uint64_t>(start, all.size());
    const std::uint64_t end = std::min<std::uint64_t>(start + stories[s], all.size());
    start += stories[s];
    std::string text = word_text(all.substr(begin, end - begin));
    if (kHeadings[s]) office::add_section(out, std::string_view(kHeadings[s]), text);
    else office::add_section(out, std::nullopt, text);
  }
  // When the counts yield no text, everything collected is given as one block without a heading.
  if (out.empty()) office::add_section(out, std::nullopt, word_text(all));
  return out;
}

}  // namespace pemrik_core::extract::legacy
