/*
 * Unpacks IWA members and indexes what they hold. archive_members picks the names, decompress
 * undoes the Snappy chunks of one member, and cut_objects walks the result and appends object
 * records to the shared Archive, which referenced() later searches by identifier. Messages are
 * split by fields() into raw fields that view the caller's bytes, so the decompressed data must
 * outlive them.
 */
#include "pemrik_core/extract/iwork_archive.hpp"

#include <algorithm>

namespace pemrik_core::extract::iwork {
namespace {

// Seven bits per byte, lowest group first, with the top bit set while more follow: 0xAC 0x02 is 44
// + 2 * 128 = 300. Nothing is returned when the data ends early or a tenth byte still asks for
// more.
std::optional<std::uint64_t> read_varint(std::string_view data, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (at >= data.size()) return std::nullopt;
    auto byte = static_cast<unsigned char>(data[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  return std::nullopt;
}

// One raw Snappy block appended to `out`; false when it is malformed.
bool snappy_block(std::string_view block, std::string& out, std::uint64_t& budget) {
  std::size_t at = 0;
  auto length = read_varint(block, at);
  // The claimed length is held against the budget before memory is reserved for it.
  if (!length || *length > budget) return false;
  const std::size_t start = out.size();
  const std::uint64_t expected = *length;
  out.reserve(start + expected);
  while (at < block.size()) {
    const auto tag = static_cast<unsigned char>(block[at++]);
    std::uint64_t size = 0, offset = 0;
    auto little = [&](int count) -> std::optional<std::uint64_t> {
      if (block.size() - at < static_cast<std::size_t>(count)) return std::nullopt;
      std::uint64_t v = 0;
      for (int i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(block[at + i])) << (8 * i);
      at += count;
      return v;
    };
    switch (tag & 3) {
      case 0: {
        // Tag values 0 to 59 are a literal's length less one; 60 to 63 say that the length less
        // one follows in 1 to 4 bytes.
        size = (tag >> 2) + 1;
        if ((tag >> 2) >= 60) {
          auto extra = little((tag >> 2) - 59);
          if (!extra) return false;
          size = *extra + 1;
        }
        if (block.size() - at < size || out.size() - start + size > expected) return false;
        out.append(block.substr(at, size));
        at += size;
        continue;
      }
      case 1: {
        // A short copy has 4 to 11 bytes and an 11-bit offset: tag 0x25 followed by 0x04 copies 5
        // bytes from 256 + 4 = 260 back.
        size = ((tag >> 2) & 7) + 4;
        auto next = little(1);
        if (!next) return false;
        offset = (static_cast<std::uint64_t>(tag >> 5) << 8) + *next;
        break;
      }
      case 2: {
        size = (tag >> 2) + 1;
        auto value = little(2);
        if (!value) return false;
        offset = *value;
        break;
      }
      default: {
        size = (tag >> 2) + 1;
        auto value = little(4);
        if (!value) return false;
        offset = *value;
        break;
      }
    }
    // Offsets may reach back only within this block, although `out` also holds the chunks before
    // it.
    const std::size_t produced = out.size() - start;
    if (offset == 0 || offset > produced || produced + size > expected) return false;
    // Copies may overlap what they write, so go byte by byte from the source.
    std::size_t from = out.size() - offset;
    for (std::uint64_t i = 0; i < size; ++i) out.push_back(out[from + i]);
  }
  if (out.size() - start != expected) return false;
  budget -= expected;
  return true;
}

}  // namespace

// A key holds the field number above its three lowest bits, which give the wire type: 0x1A is
// field 3 with bytes. Fixed-width values are stepped over and listed without their value. An
// unknown wire type or a truncated value ends the list, keeping the fields read so far.
std::vector<Field> fields(std::string_view message) {
  std::vector<Field> out;
  std::size_t at = 0;
  while (at < message.size()) {
    auto key = read_varint(message, at);
    if (!key) break;
    Field field;
    field.number = (*key >> 3) > UINT32_MAX ? 0 : static_cast<std::uint32_t>(*key >> 3);
    switch (*key & 7) {
      case 0: {
        auto value = read_varint(message, at);
        if (!value) return out;
        field.kind = Field::Kind::Varint;
        field.value = *value;
        break;
      }
      case 1:
        if (message.size() - at < 8) return out;
        at += 8;
        break;
      case 2: {
        auto length = read_varint(message, at);
        if (!length || *length > message.size() - at) return out;
        field.kind = Field::Kind::Bytes;
        field.bytes = message.substr(at, *length);
        at += *length;
        break;
      }
      case 5:
        if (message.size() - at < 4) return out;
        at += 4;
        break;
      default:
        return out;
    }
    out.push_back(field);
  }
  return out;
}

std::optional<std::uint64_t> varint_field(const std::vector<Field>& fields, std::uint32_t number) {
  for (const auto& field : fields)
    if (field.number == number && field.kind == Field::Kind::Varint) return field.value;
  return std::nullopt;
}

std::optional<std::string_view> bytes_field(const std::vector<Field>& fields, std::uint32_t number) {
  for (const auto& field : fields)
    if (field.number == number && field.kind == Field::Kind::Bytes) return field.bytes;
  return std::nullopt;
}

std::optional<std::string> decompress(std::string_view member, std::uint64_t& budget) {
  std::string out;
  // The budget is spent on a copy, so a member refused halfway costs nothing.
  std::uint64_t left = budget;
  std::size_t at = 0;
  while (at < member.size()) {
    if (member.size() - at < 4) return std::nullopt;
    if (member[at] != 0) return std::nullopt;
    // A chunk starts with a zero byte and a 24-bit little-endian length: 00 05 01 00 announces 5 +
    // 256 = 261 bytes.
    const std::size_t length = static_cast<unsigned char>(member[at + 1]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(member[at + 2])) << 8) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(member[at + 3])) << 16);
    at += 4;
    if (length == 0 || length > member.size() - at) return std::nullopt;
    if (!snappy_block(member.substr(at, length), out, left)) return std::nullopt;
    at += length;
  }
  budget = left;
  return out;
}

// Null when the reference has no identifier, the identifier is unknown, or the first object that
// carries it has another type. The pointer goes into `objects` and is valid until that vector
// grows.
const ObjectRecord* Archive::referenced(std::string_view reference, std::uint32_t type) const {
  auto identifier = varint_field(fields(reference), 1);
  if (!identifier) return nullptr;
  auto it = by_identifier.find(*identifier);
  if (it == by_identifier.end()) return nullptr;
  const ObjectRecord& object = objects[it->second];
  if (object.type != type) return nullptr;
  if (object.offset + object.length > members[object.member].second.size()) return nullptr;
  return &object;
}

// The data repeats one pattern: a varint length, an info message of that length, then the payloads
// it announces. The info has the identifier in field 1 and one field 2 per payload, with its type
// and size. Payloads lie back to back in that order, so `at` must advance by each size. On damage
// the objects already cut stay.
void cut_objects(Archive& archive, std::size_t member) {
  const std::string_view data = archive.members[member].second;
  std::size_t at = 0;
  while (at < data.size()) {
    auto length = read_varint(data, at);
    if (!length || *length > data.size() - at) return;
    const auto info = fields(data.substr(at, *length));
    at += *length;
    const std::uint64_t identifier = varint_field(info, 1).value_or(0);
    for (const auto& field : info) {
      if (field.number != 2 || field.kind != Field::Kind::Bytes) continue;
      const auto message_info = fields(field.bytes);
      const std::uint64_t type = varint_field(message_info, 1).value_or(0);
      const std::uint64_t size = varint_field(message_info, 3).value_or(0);
      if (size > data.size() - at) return;
      // try_emplace keeps the first object when an identifier has several payloads or turns up
      // again.
      archive.by_identifier.try_emplace(identifier, archive.objects.size());
      archive.objects.push_back({identifier, member, type <= UINT32_MAX ? static_cast<std::uint32_t>(type) : 0u, at,
                                 static_cast<std::size_t>(size)});
      at += size;
    }
  }
}

std::vector<std::string> archive_members(const office::Package& package) {
  std::vector<std::string> kept;
  for (const auto& name : package.names()) {
    std::string_view view = name;
    if (view.size() < 6 || !view.starts_with("Index/") || !view.ends_with(".iwa")) continue;
    if (view.find("TemplateSlide") != std::string_view::npos || view.find("MasterSlide") != std::string_view::npos ||
        view.find("Stylesheet") != std::string_view::npos)
      continue;
    kept.push_back(name);
  }
  // Only Document.iwa is moved, and the others keep the package's order. This order also decides
  // who draws on the decompression budget first and whose object wins a repeated identifier.
  std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
    return a.ends_with("/Document.iwa") && !b.ends_with("/Document.iwa");
  });
  return kept;
}

}  // namespace pemrik_core::extract::iwork
