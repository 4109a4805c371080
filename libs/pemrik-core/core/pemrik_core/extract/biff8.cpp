// The BIFF8 record reader of .xls workbooks: the globals substream gives the sheets, shared
// strings, formats and date system; each sheet substream gives its cells.
#include "pemrik_core/extract/workbook_records.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/legacy_spreadsheet.hpp"
#include "pemrik_core/extract/legacy_word.hpp"
#include "pemrik_core/extract/little_endian.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pemrik_core::extract::legacy {
namespace {

using little_endian::u16;
using little_endian::u32;
using little_endian::f64;

// Both fields are views into the workbook stream, so a Record is valid only while those bytes
// live. The CONTINUE parts are kept apart rather than joined, because a string that crosses into
// one meets an extra flags byte there and StringReader has to see the seam.
struct Record {
  std::uint16_t type;
  std::string_view data;
  std::vector<std::string_view> continues;  // the CONTINUE records after it
};

// Walks the records of a substream from `at`; ends at its EOF record or a broken record.
class Records {
public:
  Records(std::string_view stream, std::size_t at) : stream_(stream), at_(at) {}
  // A record is a 2-byte type, a 2-byte length and that many data bytes, so one of length 14 moves
  // at_ on by 18. The EOF record (0x000A) comes back like any other: callers must stop at it
  // themselves, or they would walk on into the next substream.
  std::optional<Record> next() {
    if (at_ + 4 > stream_.size()) return std::nullopt;
    Record record{u16(stream_, at_), {}, {}};
    std::size_t length = u16(stream_, at_ + 2);
    if (at_ + 4 + length > stream_.size()) return std::nullopt;
    record.data = stream_.substr(at_ + 4, length);
    at_ += 4 + length;
    while (at_ + 4 <= stream_.size() && u16(stream_, at_) == 0x003C) {
      std::size_t more = u16(stream_, at_ + 2);
      // A CONTINUE record cut off by the end of the stream is left out; the record still goes back
      // with the parts gathered so far.
      if (at_ + 4 + more > stream_.size()) break;
      record.continues.push_back(stream_.substr(at_ + 4, more));
      at_ += 4 + more;
    }
    return record;
  }

private:
  std::string_view stream_;
  std::size_t at_;
};

// Reads unicode strings that may run on into CONTINUE records, as the shared strings do.
class StringReader {
public:
  explicit StringReader(const Record& record) : parts_{record.data} {
    parts_.insert(parts_.end(), record.continues.begin(), record.continues.end());
  }
  // Turns true only once settle() has stepped past the last part. Right after the last byte is
  // read it is still false, so a loop on done() must also stop when a read gives nothing.
  bool done() const { return part_ >= parts_.size(); }
  std::optional<std::uint8_t> byte() {
    if (!settle()) return std::nullopt;
    return static_cast<std::uint8_t>(parts_[part_][at_++]);
  }
  // Low byte first: 0x34 then 0x12 gives 0x1234. The two reads are separate statements to fix
  // their order, and they may come from different parts.
  std::optional<std::uint16_t> word() {
    auto lo = byte();
    auto hi = byte();
    if (!lo || !hi) return std::nullopt;
    return static_cast<std::uint16_t>(*lo | (*hi << 8));
  }
  std::optional<std::uint32_t> dword() {
    auto lo = word();
    auto hi = word();
    if (!lo || !hi) return std::nullopt;
    // The cast comes before the shift because a 16-bit value is promoted to signed int, where a
    // high half of 0x8000 or more would not fit after moving up 16 bits.
    return static_cast<std::uint32_t>(*lo | (static_cast<std::uint32_t>(*hi) << 16));
  }
  // Crosses parts as needed: skipping 10 bytes with 4 left here takes 4, then 6 from the next
  // part. Unlike string(), it expects no flags byte at the start of a part.
  bool skip(std::uint64_t count) {
    while (count > 0) {
      if (!settle()) return false;
      std::uint64_t here = std::min<std::uint64_t>(count, parts_[part_].size() - at_);
      at_ += here;
      count -= here;
    }
    return true;
  }
  // An XLUnicodeRichExtendedString (or a plain one when `rich` is false), cch already read
  // as `count` when `count_size` is 0.
  std::optional<std::string> string(bool wide_count) {
    // The count is in characters, not bytes. Shared strings and cell texts store it in 16 bits,
    // sheet names in 8.
    std::optional<std::uint32_t> count;
    if (wide_count) count = word();
    else if (auto b = byte()) count = *b;
    auto flags = byte();
    if (!count || !flags) return std::nullopt;
    bool high = *flags & 0x01;
    std::uint16_t runs = 0;
    std::uint32_t extended = 0;
    // The number of formatting runs and the size of the extended data stand before the characters,
    // but the data they measure comes after them. It has to be skipped at the end, or the next
    // shared string would be read from the middle of it.
    if (*flags & 0x08) {
      auto r = word();
      if (!r) return std::nullopt;
      runs = *r;
    }
    if (*flags & 0x04) {
      auto e = dword();
      if (!e) return std::nullopt;
      extended = *e;
    }
    std::string out;
    for (std::uint32_t i = 0; i < *count; ++i) {
      if (!settle()) return std::nullopt;
      // Position 0 of a later part means the characters have just crossed into a CONTINUE record.
      // The width can change there, from one byte per character to two or back, and leaving the
      // flags byte unread would shift the rest of the string.
      if (at_ == 0 && part_ > 0 && !fresh_) {
        // A string continued in a new record starts that record with its own flags byte.
        high = static_cast<std::uint8_t>(parts_[part_][at_++]) & 0x01;
        fresh_ = true;
        if (!settle()) return std::nullopt;
      }
      fresh_ = false;
      if (high) {
        auto unit = word();
        if (!unit) return std::nullopt;
        char32_t c = *unit;
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        unicode::append_utf8(out, c);
      } else {
        auto b = byte();
        if (!b) return std::nullopt;
        // A one-byte character is a UTF-16 unit without its zero high byte, so the byte is the
        // code point itself: 0xE9 becomes U+00E9, two bytes in UTF-8.
        unicode::append_utf8(out, *b);
      }
    }
    fresh_ = false;
    if (!skip(4ull * runs) || !skip(extended)) return out;  // formatting runs cut short: keep the text
    return out;
  }

private:
  // Steps over used-up and empty parts. When it returns true, parts_[part_][at_] exists, so it has
  // to run before any direct access to the parts.
  bool settle() {
    while (part_ < parts_.size() && at_ >= parts_[part_].size()) {
      ++part_;
      at_ = 0;
      fresh_ = false;
    }
    return part_ < parts_.size();
  }
  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
  bool fresh_ = false;
};

// A string inside one record: cch of 8 or 16 bits, a flags byte, then the characters.
std::optional<std::string> record_string(std::string_view data, std::size_t at, bool wide_count) {
  // substr throws for a start beyond the end, so the start is clamped and a short record gives no
  // string. No CONTINUE parts are passed on: a string that runs past this record's own data gives
  // nothing.
  Record record{0, data.substr(std::min(at, data.size())), {}};
  StringReader reader(record);
  return reader.string(wide_count);
}

// Unpacks a number held in 32 bits. Bit 1 chooses between a signed 30-bit integer and the top 30
// bits of a double; bit 0 asks for a division by 100. For example 49383 is 12345 * 4 + 3, so it
// reads as 12345 and then 123.45.
std::string rk_text(std::uint32_t rk, int kind, bool date1904) {
  double value;
  bool integer = false;
  std::int64_t whole = 0;
  if (rk & 0x02) {
    // The cast to signed makes the shift keep the sign: 0xFFFFFFFA is -6, which gives -2.
    whole = static_cast<std::int32_t>(rk) >> 2;
    value = static_cast<double>(whole);
    integer = true;
  } else {
    // The two flag bits are masked off and the rest becomes the high half of a double: 0x3FF00000
    // turns into 0x3FF0000000000000, which is 1.0.
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  if (rk & 0x01) {
    value /= 100;
    // A divided value may have a fraction, so it can no longer be printed from `whole`.
    integer = false;
  }
  if (kind != 0) return moment({value, kind == 2, date1904});
  if (integer) return fmt::format("{}", whole);
  return office::number(value);
}

// What the sheet readers need from the globals substream, filled in biff8_sheets before a sheet is
// read and const from then on. Cells refer to strings and xf_formats by position, so the order of
// both lists matters.
struct Globals {
  std::string_view stream;
  std::vector<std::string> strings;
  std::vector<std::uint16_t> xf_formats;
  std::unordered_map<std::uint16_t, std::string> formats;
  bool date1904 = false;

  int kind_of(std::uint16_t xf) const {
    // An unknown XF gives kind 0, and the value is then printed as a plain number instead of a
    // date or time.
    if (xf >= xf_formats.size()) return 0;
    std::uint16_t id = xf_formats[xf];
    // A format code stored in the workbook wins over the number of the format; only ids without
    // one are judged by number alone.
    if (auto code = formats.find(id); code != formats.end()) return numeric_kind(code->second);
    return numeric_kind(static_cast<std::uint32_t>(id));
  }
  std::string number_text(double value, std::uint16_t xf) const {
    int kind = kind_of(xf);
    if (kind != 0) return moment({value, kind == 2, date1904});
    return office::number(value);
  }
};

// The text is an offset and length into one shared buffer. A view would dangle when the buffer
// grows and moves.
struct Cell {
  std::uint32_t row;
  std::uint32_t column;
  std::uint32_t offset;
  std::uint32_t length;
};

// Collects the cells of one sheet, sorts them and then feeds the sink. It returns false only when
// `at` does not lead to a BOF record (0x0809); a sheet that breaks off later still gives the cells
// read up to there.
bool read_sheet(const Globals& globals, std::size_t at, const CellSink& sink) {
  if (at >= globals.stream.size()) return false;
  Records records(globals.stream, at);
  auto first = records.next();
  if (!first || first->type != 0x0809) return false;
  std::vector<Cell> cells;
  std::string texts;
  bool string_pending = false;
  std::uint32_t pending_row = 0, pending_column = 0;
  auto add = [&](std::uint32_t row, std::uint32_t column, std::string_view text) {
    // The size is tested before the append, so the last text may pass the cap and later cells are
    // dropped. It also keeps the offset well within 32 bits.
    if (texts.size() >= kMaxDocument) return;
    cells.push_back({row, column, static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(text.size())});
    texts.append(text);
  };
  while (auto record = records.next()) {
    const std::string_view d = record->data;
    if (record->type == 0x000A) break;
    if (record->type != 0x0207) string_pending = false;
    switch (record->type) {
      case 0x00FD:  // LABELSST
        if (d.size() >= 10) {
          std::uint32_t index = u32(d, 6);
          // The shared strings may have ended early, so an index beyond them drops the cell.
          if (index < globals.strings.size()) add(u16(d, 0), u16(d, 2), globals.strings[index]);
        }
        break;
      case 0x0203:  // NUMBER
        if (d.size() >= 14) add(u16(d, 0), u16(d, 2), globals.number_text(f64(d, 6), u16(d, 4)));
        break;
      case 0x027E:  // RK
        if (d.size() >= 10) add(u16(d, 0), u16(d, 2), rk_text(u32(d, 6), globals.kind_of(u16(d, 4)), globals.date1904));
        break;
      case 0x00BD:  // MULRK
        if (d.size() >= 6) {
          std::uint32_t row = u16(d, 0), column = u16(d, 2);
          // After the row and first column come 6-byte pairs of XF and number, and the last two
          // bytes hold the last column, hence size - 2. A 24-byte record has pairs at 4, 10 and
          // 16, which makes three cells in neighbouring columns.
          for (std::size_t p = 4; p + 6 <= d.size() - 2; p += 6, ++column)
            add(row, column, rk_text(u32(d, p + 2), globals.kind_of(u16(d, p)), globals.date1904));
        }
        break;
      case 0x0204:  // LABEL
      case 0x00D6:  // RSTRING
        if (d.size() >= 8)
          if (auto text = record_string(d, 6, true)) add(u16(d, 0), u16(d, 2), *text);
        break;
      case 0x0205:  // BOOLERR
        // Byte 7 says whether byte 6 is an error code or a truth value.
        if (d.size() >= 8) add(u16(d, 0), u16(d, 2), d[7] ? error_text(static_cast<std::uint8_t>(d[6])) : (d[6] ? "TRUE" : "FALSE"));
        break;
      case 0x0006:  // FORMULA: its cached result
        if (d.size() >= 14) {
          std::uint32_t row = u16(d, 0), column = u16(d, 2);
          // The 8 bytes at 6 are a double unless the top two are 0xFFFF; then byte 6 gives the
          // kind of result. Kinds other than 0, 1 and 2 add no cell.
          if (u16(d, 12) == 0xFFFF) {
            std::uint8_t type = static_cast<std::uint8_t>(d[6]);
            if (type == 0) {
              string_pending = true;
              pending_row = row;
              pending_column = column;
            } else if (type == 1) {
              add(row, column, d[8] ? "TRUE" : "FALSE");
            } else if (type == 2) {
              add(row, column, error_text(static_cast<std::uint8_t>(d[8])));
            }
          } else {
            add(row, column, globals.number_text(f64(d, 6), u16(d, 4)));
          }
        }
        break;
      case 0x0207:  // STRING: the text result of the formula before it
        if (string_pending) {
          StringReader reader(*record);
          if (auto text = reader.string(true)) add(pending_row, pending_column, *text);
          string_pending = false;
        }
        break;
      default:
        break;
    }
  }
  // The sink gets cells by row, then column, whatever the record order. The stable sort keeps two
  // records for the same cell in file order.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  for (const auto& cell : cells)
    if (!sink(cell.row, cell.column, std::string_view(texts).substr(cell.offset, cell.length))) break;
  return true;
}

}  // namespace

std::expected<std::vector<SheetCells>, std::string> biff8_sheets(std::string_view bytes) {
  auto file = compound::Compound::open(bytes);
  if (!file) return std::unexpected(std::string("not an Excel 97\u20132003 file"));
  auto stream = file->stream("/Workbook");
  if (!stream) stream = file->stream("/Book");
  if (!stream) return std::unexpected(std::string("the file holds no workbook"));
  auto globals = std::make_shared<Globals>();
  auto owned = std::make_shared<std::string>(std::move(*stream));
  // The view is taken from the string at its final place on the heap. The closures below hold
  // `owned` as well, so the view stays valid after this function returns.
  globals->stream = *owned;
  Records records(globals->stream, 0);
  auto bof = records.next();
  if (!bof || bof->type != 0x0809 || bof->data.size() < 2) return std::unexpected(std::string("the workbook stream is damaged"));
  if (u16(bof->data, 0) != 0x0600) return std::unexpected(std::string("saved by Excel 95 or older, which Pemrik can't read"));
  std::vector<std::pair<std::string, std::uint32_t>> listed;
  while (auto record = records.next()) {
    const std::string_view d = record->data;
    if (record->type == 0x000A) break;
    switch (record->type) {
      case 0x002F:
        return std::unexpected(std::string("it's protected with a password"));
      case 0x0022:
        if (d.size() >= 2) globals->date1904 = u16(d, 0) == 1;
        break;
      case 0x0085:  // BOUNDSHEET: worksheets only
        // Byte 5 is the sheet type, and 0 is a worksheet. Bytes 0 to 3 are the stream offset of
        // the sheet's BOF record, where read_sheet later starts.
        if (d.size() >= 8 && static_cast<std::uint8_t>(d[5]) == 0)
          if (auto name = record_string(d, 6, false)) listed.emplace_back(std::move(*name), u32(d, 0));
        break;
      case 0x041E:  // FORMAT
        // When an id is defined twice, try_emplace keeps the first code.
        if (d.size() >= 5)
          if (auto code = record_string(d, 2, true)) globals->formats.try_emplace(u16(d, 0), std::move(*code));
        break;
      case 0x00E0:  // XF
        if (d.size() >= 4) globals->xf_formats.push_back(u16(d, 2));
        break;
      case 0x00FC: {  // SST
        StringReader reader(*record);
        // The two counts before the strings are read only to get past them. The loop ends at the
        // end of the data, at a broken string or at the size cap.
        if (!reader.dword() || !reader.dword()) break;
        std::size_t total = 0;
        while (!reader.done() && total < kMaxDocument) {
          auto text = reader.string(true);
          if (!text) break;
          total += text->size();
          // Empty strings are stored too, since the position here is the index that LABELSST cells
          // use.
          globals->strings.push_back(std::move(*text));
        }
        break;
      }
      default:
        break;
    }
  }
  std::vector<SheetCells> sheets;
  for (auto& [name, offset] : listed) {
    // No sheet is read until its closure is called, so a bad offset shows only then, as false. The
    // closures share one set of globals.
    sheets.push_back({std::move(name), [globals, owned, offset](const CellSink& sink) {
                        return read_sheet(*globals, offset, sink);
                      }});
  }
  return sheets;
}

}  // namespace pemrik_core::extract::legacy
