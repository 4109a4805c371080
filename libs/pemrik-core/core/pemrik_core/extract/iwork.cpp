/*
 * Turns a Pages, Numbers or Keynote package into plain text. When there are no IWA members, text()
 * hands the preview PDF to its callback. Otherwise it decompresses the members into one Archive,
 * cuts them into objects, and only then walks those, since an object may refer to one in a later
 * member. Storage objects are gathered first, into body and slides; table objects follow through
 * table_text, which decodes cells with cell_text, decimal_text and date.
 */
#include "pemrik_core/extract/iwork.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/extract/little_endian.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>

namespace pemrik_core::extract::iwork {
namespace {

using little_endian::u32;
using little_endian::u64;
using little_endian::f64;

// Object types as the archive stores them. referenced() returns nothing for an object of another
// type, so table_text can read field numbers without checking the type again.
constexpr std::uint32_t kStorage = 2001, kTable = 6001, kTile = 6002, kStrings = 6005;

// Decodes one UTF-8 code point at `at`, or nothing for an invalid sequence (already replaced).
char32_t next_code(std::string_view text, std::size_t& at) {
  // Where char is signed, a byte such as 0xE2 would turn negative without the cast and fail the
  // comparisons below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  if (first < 0x80) return text[at++];
  // The lead byte tells how many bytes follow, and the mask keeps its payload bits: 0xE2 0x80 0xA8
  // gives extra = 2, then 0x2, 0x80 and finally 0x2028, the line separator.
  int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  char32_t code = first & (0x3F >> extra);
  for (int i = 1; i <= extra && at + i < text.size(); ++i) code = (code << 6) | (byte(at + i) & 0x3F);
  at += 1 + extra;
  return code;
}

// Reads one cell record: a 12-byte head with the version in byte 0, the type in byte 1 and the
// flags at byte 8, then optional values in flag order. Nothing comes back for a short record,
// another version or type, or a missing value, and the caller then leaves the cell out.
std::optional<std::string> cell_text(std::string_view buffer, std::size_t offset,
                                     const std::unordered_map<std::uint64_t, std::string>& strings) {
  if (offset > buffer.size() || buffer.size() - offset < 12) return std::nullopt;
  const std::string_view record = buffer.substr(offset);
  if (record[0] != 5) return std::nullopt;
  const std::uint8_t type = static_cast<std::uint8_t>(record[1]);
  const std::uint32_t flags = u32(record, 8);
  // `at` moves past a value whenever its flag is set, even if the record is too short to hold it,
  // so later values keep their places. With flags 0x9 the string id sits at 28; with 0x8 alone, at
  // 12.
  std::size_t at = 12;
  std::optional<std::string> decimal;
  std::optional<double> number, when;
  std::optional<std::uint32_t> string_id;
  if (flags & 0x1) {
    if (record.size() >= 28) decimal = decimal_text(u64(record, 12), u64(record, 20));
    at = 28;
  }
  if (flags & 0x2) {
    if (record.size() >= at + 8) number = f64(record, at);
    at += 8;
  }
  if (flags & 0x4) {
    if (record.size() >= at + 8) when = f64(record, at);
    at += 8;
  }
  if (flags & 0x8) {
    if (record.size() >= at + 4) string_id = u32(record, at);
    at += 4;
  }
  switch (type) {
    case 2:
    case 10:
      if (decimal) return decimal;
      if (number) return office::number(*number);
      return std::nullopt;
    case 3:
      if (string_id)
        if (auto it = strings.find(*string_id); it != strings.end()) return it->second;
      return std::nullopt;
    case 5:
      return when ? date(*when) : std::nullopt;
    case 6:
      if (!number) return std::nullopt;
      return *number == 0 ? "FALSE" : "TRUE";
    case 7:
      if (!number) return std::nullopt;
      // The value is in seconds and clock() is given days: 5400 becomes 0.0625.
      return office::clock(*number / 86400);
    case 8:
      return "#ERROR";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string storage_text(std::string_view text) {
  // Validation has to come first, because next_code does not check the sequences it decodes.
  std::string valid = unicode::valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  std::size_t at = 0;
  while (at < valid.size()) {
    const std::size_t start = at;
    const char32_t c = next_code(valid, at);
    if (c == 0x2028 || c == 0x2029) out += '\n';
    else if (c == 0xFFFC) continue;
    else if (c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))) out.append(valid, start, at - start);
  }
  return out;
}

// The high word holds the sign in bit 63, a 14-bit exponent from bit 49 and the top 49 bits of the
// coefficient. The exponent is a power of ten stored with 6176 added: coefficient 1250 with stored
// exponent 6174 is 1250 times 10 to the -2, printed as 12.5.
std::string decimal_text(std::uint64_t low, std::uint64_t high) {
  const unsigned __int128 coefficient = (static_cast<unsigned __int128>(high & ((std::uint64_t{1} << 49) - 1)) << 64) | low;
  const int exponent = static_cast<int>((high >> 49) & 0x3FFF) - 6176;
  const bool negative = high >> 63;
  std::string digits;
  // Digits come out last to first, and none at all for zero, hence the "0" and the reversal.
  for (unsigned __int128 c = coefficient; c > 0; c /= 10) digits += static_cast<char>('0' + static_cast<int>(c % 10));
  if (digits.empty()) digits = "0";
  std::reverse(digits.begin(), digits.end());
  std::string text;
  if (exponent >= 0) {
    text = digits + std::string(static_cast<std::size_t>(std::min(exponent, 40)), '0');
  } else {
    const std::size_t k = static_cast<std::size_t>(-exponent);
    // Padding leaves at least one digit before the point: 5 with k = 3 becomes 0005, is split into
    // 0 and 005, and prints as 0.005.
    if (digits.size() < k + 1) digits.insert(0, k + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - k);
    std::string fraction = digits.substr(digits.size() - k);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text = fraction.empty() ? whole : whole + "." + fraction;
  }
  if (negative && coefficient != 0) text.insert(0, "-");
  return text;
}

std::optional<std::string> date(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  const double rounded = std::round(seconds);
  // Converting a double outside the range of int64 is undefined, so huge values are turned away
  // before the cast.
  if (std::fabs(rounded) >= 9'223'372'036'854'776.0) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(rounded);
  std::int64_t days = whole / 86400, rest = whole % 86400;
  // Division truncates toward zero, so times before 2001 need their rest brought back to 0..86399:
  // -1 gives day 0 and rest -1, then day -1 and rest 86399, shown as 2000-12-31 23:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t epoch = calendar::days_from_civil(2001, 1, 1);
  // Only four-digit years can be shown.
  if (epoch + days > calendar::days_from_civil(9999, 12, 31) || epoch + days < calendar::days_from_civil(0, 1, 1))
    return std::nullopt;
  std::string text = calendar::civil_date(epoch + days);
  if (rest != 0) text += fmt::format(" {:02}:{:02}", rest / 3600, (rest / 60) % 60);
  return text;
}

// The string list is read first because text cells hold only ids into it; then tiles are decoded
// into rows, sorted and laid out. Nothing comes back when the model has no store or the store no
// tile list, while a tile or string list that cannot be resolved is passed over.
std::optional<std::string> table_text(const Archive& archive, const ObjectRecord& table, std::string& name) {
  const auto model = fields(archive.payload(table));
  name = std::string(bytes_field(model, 8).value_or(""));
  name = unicode::valid_utf8(name);
  auto store_bytes = bytes_field(model, 4);
  if (!store_bytes) return std::nullopt;
  const auto store = fields(*store_bytes);
  auto tiles_bytes = bytes_field(store, 3);
  if (!tiles_bytes) return std::nullopt;

  std::unordered_map<std::uint64_t, std::string> strings;
  if (auto reference = bytes_field(store, 4))
    if (const ObjectRecord* list = archive.referenced(*reference, kStrings))
      for (const auto& entry : fields(archive.payload(*list))) {
        if (entry.number != 3 || entry.kind != Field::Kind::Bytes) continue;
        const auto item = fields(entry.bytes);
        auto key = varint_field(item, 1);
        auto text = bytes_field(item, 3);
        if (key && text) strings[*key] = unicode::valid_utf8(*text);
      }

  const auto tiles = fields(*tiles_bytes);
  const std::uint64_t tile_size = varint_field(tiles, 2).value_or(256);
  struct Row {
    std::uint64_t number;
    std::vector<std::pair<std::uint64_t, std::string>> cells;
  };
  std::vector<Row> rows;
  std::size_t total = 0;
  for (const auto& tile_field : tiles) {
    if (tile_field.number != 1 || tile_field.kind != Field::Kind::Bytes) continue;
    const auto entry = fields(tile_field.bytes);
    const std::uint64_t tile_id = varint_field(entry, 1).value_or(0);
    auto reference = bytes_field(entry, 2);
    if (!reference) continue;
    const ObjectRecord* tile = archive.referenced(*reference, kTile);
    if (!tile) continue;
    for (const auto& info_field : fields(archive.payload(*tile))) {
      if (info_field.number != 5 || info_field.kind != Field::Kind::Bytes) continue;
      const auto info = fields(info_field.bytes);
      auto buffer = bytes_field(info, 6);
      auto offsets = bytes_field(info, 7);
      if (!buffer || !offsets) continue;
      const bool wide = varint_field(info, 8).value_or(0) == 1;
      // Row numbers count from the start of their tile: tile 2 of size 256 with local row 3 is row
      // 515.
      Row row{tile_id * tile_size + varint_field(info, 1).value_or(0), {}};
      // The offsets are 16-bit little-endian numbers, one per column, with 0xFFFF for a column
      // without a cell. The position gives the column: bytes 6 and 7 belong to column 3.
      for (std::size_t i = 0; i + 2 <= offsets->size(); i += 2) {
        const std::uint16_t value = static_cast<std::uint16_t>(static_cast<unsigned char>((*offsets)[i]) |
                                                               (static_cast<unsigned char>((*offsets)[i + 1]) << 8));
        if (value == 0xFFFF) continue;
        // Wide rows store offsets in units of four bytes, so 10 means byte 40.
        const std::size_t offset = wide ? std::size_t{value} * 4 : value;
        if (auto text = cell_text(*buffer, offset, strings)) {
          total += text->size();
          row.cells.emplace_back(i / 2, std::move(*text));
        }
      }
      rows.push_back(std::move(row));
      if (total >= kMaxDocument) break;
    }
    if (total >= kMaxDocument) break;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
  office::Rows layout;
  for (const auto& row : rows) {
    for (const auto& [column, text] : row.cells) layout.cell(column, text);
    layout.end_row();
  }
  std::string text = std::move(layout).finish();
  // When no cell gave text, the table's strings are shown instead, sorted by key because a hash
  // map has no order of its own.
  if (text.empty()) {
    std::map<std::uint64_t, const std::string*> ordered;
    for (const auto& [key, value] : strings) ordered.emplace(key, &value);
    for (const auto& [key, value] : ordered) {
      if (!text.empty()) text += '\n';
      text += *value;
    }
  }
  return text;
}

Text text(std::string_view bytes, const PdfText& pdf_text) {
  auto package = office::Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  const auto names = archive_members(*package);
  if (names.empty()) {
    auto preview = package->part_bytes("QuickLook/Preview.pdf");
    if (!preview) return std::unexpected(preview.error());
    if (!*preview) return std::unexpected(std::string("not a Pages, Numbers or Keynote file"));
    return pdf_text(**preview);
  }
  Archive archive;
  // 256 MiB of decompressed data for all members together. A member that is damaged or exceeds
  // what is left is skipped, and later ones still get their turn.
  std::uint64_t budget = 0x10000000;
  for (const auto& name : names) {
    auto member = package->part_bytes(name);
    if (!member) return std::unexpected(member.error());
    if (!*member) continue;
    auto data = decompress(**member, budget);
    if (!data) continue;
    archive.members.emplace_back(name, std::move(*data));
    // Objects keep a member index and offsets, not views, so they stay valid when `members` grows
    // and moves its strings.
    cut_objects(archive, archive.members.size() - 1);
  }

  std::string body;
  std::vector<std::pair<std::size_t, std::string>> slides;  // member, text
  std::unordered_set<std::string> seen;
  for (const auto& object : archive.objects) {
    if (object.type != kStorage) continue;
    std::string joined;
    // The pieces are joined before cleaning, so a character whose bytes are split between two
    // pieces is not replaced as invalid.
    for (const auto& field : fields(archive.payload(object)))
      if (field.number == 3 && field.kind == Field::Kind::Bytes) joined.append(field.bytes);
    std::string cleaned(office::trim(storage_text(joined)));
    if (cleaned.empty() || !seen.insert(cleaned).second) continue;
    if (archive.members[object.member].first.find("/Slide") != std::string::npos) {
      // Objects were appended member by member, so those of one slide member are neighbours and
      // comparing with the last slide is enough.
      if (!slides.empty() && slides.back().first == object.member) slides.back().second += "\n" + cleaned;
      else slides.emplace_back(object.member, cleaned);
    } else {
      body += cleaned;
      body += '\n';
    }
    if (body.size() >= kMaxDocument) break;
  }
  std::string out;
  office::add_section(out, std::nullopt, body);
  for (const auto& [member, slide] : slides) office::add_section(out, "Slide", slide);

  for (const auto& object : archive.objects) {
    if (object.type != kTable) continue;
    std::string name;
    if (auto table = table_text(archive, object, name))
      office::add_section(out, fmt::format("Table: {}", office::one_line(name)), *table);
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

}  // namespace pemrik_core::extract::iwork
