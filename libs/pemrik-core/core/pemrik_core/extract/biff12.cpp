// The BIFF12 record reader of .xlsb workbooks: records of a variable-length type and size
// inside the parts of a zip package; the workbook part lists the sheets, the shared strings
// and styles parts give texts and number formats, each sheet part its cells.
#include "pemrik_core/extract/workbook_records.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/legacy_spreadsheet.hpp"
#include "pemrik_core/extract/little_endian.hpp"
#include "pemrik_core/extract/package.hpp"

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

namespace pemrik_core::extract::legacy {
namespace {

using little_endian::u16;
using little_endian::u32;
using little_endian::f64;

// `data` points into the part being walked and is valid only as long as that part's bytes are.
struct Record {
  std::uint32_t type;
  std::string_view data;
};

// Walks BIFF12 records; ends quietly at the first record cut short.
class Records {
public:
  explicit Records(std::string_view part) : part_(part) {}
  std::optional<Record> next() {
    // Type and size are stored seven bits a byte, lowest first, with the top bit set when another
    // byte follows. The bytes 99 01 give 0x19 + (1 << 7) = 153.
    auto type = varint(2);
    if (!type) return std::nullopt;
    auto size = varint(4);
    // `at_` doesn't pass the end of the part, so the subtraction can't wrap, and an oversized
    // record is refused before its data are taken.
    if (!size || *size > part_.size() - at_) {
      broken_ = true;
      return std::nullopt;
    }
    Record record{*type, part_.substr(at_, *size)};
    at_ += *size;
    return record;
  }
  bool broken() const { return broken_; }

private:
  std::optional<std::uint32_t> varint(int max_bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (at_ >= part_.size()) {
        // Ending before the first byte is a clean end when a type is due; ending inside a number
        // is not. A missing size is marked as broken by next().
        if (i > 0) broken_ = true;
        return std::nullopt;
      }
      auto byte = static_cast<unsigned char>(part_[at_++]);
      value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) return value;
    }
    return value;
  }
  std::string_view part_;
  std::size_t at_ = 0;
  bool broken_ = false;
};

// An XLWideString at `at`: a 32-bit count of UTF-16 units, then the units.
std::optional<std::string> wide_string(std::string_view d, std::size_t at, std::size_t* end = nullptr) {
  if (at + 4 > d.size()) return std::nullopt;
  // Held in 64 bits so that doubling a large count can't wrap and slip past the length test.
  std::uint64_t count = u32(d, at);
  if (count == 0xFFFFFFFF) count = 0;  // a null string
  if (count * 2 > d.size() - at - 4) return std::nullopt;
  // Set only on success, to the byte after the string: for "rId1" at 8 the units run from 12 to 19
  // and `end` becomes 20.
  if (end) *end = at + 4 + count * 2;
  return compound::utf16(d.substr(at + 4, count * 2));
}

// Decodes a number packed into 32 bits. Bit 1 tells a 30-bit signed integer from the upper bits of
// a double, and bit 0 asks for division by 100. For example, 4939 has both bits set: 4939 >> 2 is
// 1234, and the result is 12.34.
double rk_value(std::uint32_t rk, bool* integer) {
  double value;
  *integer = false;
  if (rk & 0x02) {
    // The cast to signed comes before the shift, so that negative numbers keep their sign.
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    *integer = true;
  } else {
    // The 30 bits kept are the top of the double; its lower 34 bits are taken as zero.
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  if (rk & 0x01) {
    value /= 100;
    *integer = false;
  }
  return value;
}

// What all sheets of a workbook share. biff12_sheets() fills it once, and the returned sheet
// readers hold it together, so it lives as long as the last of them.
struct Book {
  std::optional<office::Package> package;
  std::vector<std::string> strings;
  std::vector<int> style_kinds;
  bool date1904 = false;

  std::string number_text(double value, std::uint32_t style, bool integer) const {
    // Indexed by the cell's style. A style beyond the list, or a workbook without a styles part,
    // counts as kind 0, a plain number.
    int kind = style < style_kinds.size() ? style_kinds[style] : 0;
    if (kind != 0) return moment({value, kind == 2, date1904});
    if (integer) return fmt::format("{}", static_cast<std::int64_t>(value));
    return office::number(value);
  }
};

// Reads one sheet and gives its cells to `sink` in file order. False means that the part is
// missing or can't be read; a sink that asks to stop still gives true.
bool read_sheet(Book& book, const std::string& member, const CellSink& sink) {
  auto part = book.package->part_bytes(member);
  if (!part || !*part) return false;
  Records records(**part);
  std::uint32_t row = 0;
  std::uint32_t next_column = 0;
  while (auto record = records.next()) {
    std::string_view d = record->data;
    if (record->type == 0) {  // BrtRowHdr
      if (d.size() >= 4) row = u32(d, 0);
      // Short cells carry no column, so the count has to start again with each row.
      next_column = 0;
      continue;
    }
    if (record->type < 1 || record->type > 18) continue;
    // Cells 1 to 11 start with their column; the short forms 12 to 18 take the next one.
    std::uint32_t column = next_column;
    std::uint32_t type = record->type;
    // Brings both forms to one shape: the type becomes 1 to 7 for the short forms, and `d` then
    // begins with the style field. After a full cell in column 4, a record of type 13 is handled
    // as type 2 in column 5.
    if (type <= 11) {
      if (d.size() < 8) continue;
      column = u32(d, 0);
      d.remove_prefix(4);
    } else {
      if (d.size() < 4) continue;
      type = type == 12 ? 1 : type == 13 ? 2 : type == 14 ? 3 : type == 15 ? 4 : type == 16 ? 5 : type == 17 ? 6 : 7;
    }
    // Set before the value is read, so blank cells and cells with unreadable values also take up a
    // column and later short cells stay in place.
    next_column = column + 1;
    // Only the low 24 bits are the style index; the upper byte holds other flags.
    const std::uint32_t style = u32(d, 0) & 0xFFFFFF;
    // Values follow the 4-byte style field; offsets below are counted as if a column came first.
    std::string cell(4, '\0');
    // Four filler bytes stand in for the column, so the value is at offset 8 for both forms. `d`
    // then points into `cell`, which lasts until the end of this round.
    cell.append(d);
    d = cell;
    std::optional<std::string> text;
    // Types 8 to 11 are formula cells. Their stored result begins at the same offset as the value
    // of a plain cell, so each shares a branch with its plain type.
    switch (type) {
      case 2:  // BrtCellRk
        if (d.size() >= 12) {
          bool integer;
          double value = rk_value(u32(d, 8), &integer);
          text = book.number_text(value, style, integer);
        }
        break;
      case 3:
      case 11:  // errors
        if (d.size() >= 9) text = error_text(static_cast<std::uint8_t>(d[8]));
        break;
      case 4:
      case 10:  // booleans
        if (d.size() >= 9) text = d[8] ? "TRUE" : "FALSE";
        break;
      case 5:
      case 9:  // numbers
        if (d.size() >= 16) text = book.number_text(f64(d, 8), style, false);
        break;
      case 6:
      case 8:  // strings
        text = wide_string(d, 8);
        break;
      case 7:  // shared string
        if (d.size() >= 12) {
          std::uint32_t index = u32(d, 8);
          // An index past the list gives no text, and the cell is not passed on.
          if (index < book.strings.size()) text = book.strings[index];
        }
        break;
      default:
        break;
    }
    if (text && !sink(row, column, *text)) return true;
  }
  return true;
}

}  // namespace

// Lists the worksheets in workbook order, with a reader for each that opens its part only when
// called. Failure to open the package or read the workbook part is an error. The shared strings
// and styles are optional: without them, cells that refer to shared strings are dropped and
// numbers are shown plain.
std::expected<std::vector<SheetCells>, std::string> biff12_sheets(std::string_view bytes) {
  auto book = std::make_shared<Book>();
  auto package = office::Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  book->package.emplace(std::move(*package));
  office::Package& zip = *book->package;
  auto relationships = zip.relationships("xl/workbook.bin");
  // Prefers the path named by the workbook's relationships and falls back to the usual one if
  // there is none of that kind.
  auto target_of = [&](std::string_view kind, std::string_view fallback) {
    for (const auto& relationship : relationships)
      if (relationship.kind == kind) return relationship.target;
    return std::string(fallback);
  };

  auto workbook = zip.part_bytes("xl/workbook.bin");
  if (!workbook) return std::unexpected(workbook.error());
  if (!*workbook) return std::unexpected(std::string("the workbook part is missing"));

  if (auto strings = zip.part_bytes(target_of("sharedStrings", "xl/sharedStrings.bin")); strings && *strings) {
    Records records(**strings);
    std::size_t total = 0;
    while (auto record = records.next()) {
      if (record->type != 19) continue;
      // The string starts after one byte of flags.
      auto text = wide_string(record->data, 1);
      // Cells refer to strings by position, so an unreadable one is kept as an empty entry;
      // leaving it out would shift all that follow.
      book->strings.push_back(text ? std::move(*text) : std::string());
      total += book->strings.back().size();
      // Bounds the memory used by the texts. Cells that refer to strings after this point get no
      // text.
      if (total >= kMaxDocument) break;
    }
  }

  if (auto styles = zip.part_bytes(target_of("styles", "xl/styles.bin")); styles && *styles) {
    std::unordered_map<std::uint16_t, std::string> codes;
    std::vector<std::uint16_t> formats;
    bool in_cell_formats = false;
    Records records(**styles);
    while (auto record = records.next()) {
      const std::string_view d = record->data;
      if (record->type == 44 && d.size() >= 6) {
        if (auto code = wide_string(d, 2)) codes.try_emplace(u16(d, 0), std::move(*code));
      } else if (record->type == 617) {
        in_cell_formats = true;
      } else if (record->type == 618) {
        // Records of type 47 also occur outside this section, for named styles. Counting those
        // would shift the positions that cells use as style indexes.
        in_cell_formats = false;
      } else if (record->type == 47 && in_cell_formats && d.size() >= 4) {
        formats.push_back(u16(d, 2));
      }
    }
    // Resolved after the walk, when the custom format codes are known. An id without a code of its
    // own is looked up as a built-in format number.
    for (auto id : formats) {
      auto code = codes.find(id);
      book->style_kinds.push_back(code != codes.end() ? numeric_kind(code->second)
                                                      : numeric_kind(static_cast<std::uint32_t>(id)));
    }
  }

  std::vector<SheetCells> sheets;
  Records records(**workbook);
  while (auto record = records.next()) {
    const std::string_view d = record->data;
    if (record->type == 153 && d.size() >= 4) {
      // The sheet readers see this flag although it is set here, because they share the book and
      // run only after this function has returned.
      book->date1904 = u32(d, 0) & 1;
    } else if (record->type == 156 && d.size() >= 12) {
      std::size_t after_id = 0;
      // The relationship id begins at offset 8 and the sheet name follows directly, so `after_id`
      // is where the name is read.
      auto id = wide_string(d, 8, &after_id);
      if (!id) continue;
      auto name = wide_string(d, after_id);
      if (!name) continue;
      for (const auto& relationship : relationships) {
        // The kind is checked as well as the id, so that chart sheets and other sheets without a
        // cell grid are left out.
        if (relationship.id != *id || relationship.kind != "worksheet") continue;
        std::string member = relationship.target;
        // The reader captures the shared book and its own copy of the member name, since
        // `relationships` is gone once this function returns.
        sheets.push_back({std::move(*name), [book, member](const CellSink& sink) { return read_sheet(*book, member, sink); }});
        break;
      }
    }
  }
  return sheets;
}

}  // namespace pemrik_core::extract::legacy
