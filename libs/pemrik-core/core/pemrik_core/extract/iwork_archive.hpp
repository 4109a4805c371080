// The container side of Pages, Numbers and Keynote documents on a drive: which IWA members
// of the zip are read, their Snappy-compressed chunks, the protocol-buffer messages inside
// and the index of objects by identifier. No schema is compiled in; fields are read raw.
#pragma once

#include "pemrik_core/extract/package.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemrik_core::extract::iwork {

struct Field {
  enum class Kind : std::uint8_t { Varint, Bytes, Fixed };
  std::uint32_t number = 0;
  Kind kind = Kind::Fixed;
  std::uint64_t value = 0;
  std::string_view bytes;
};

// The fields of one protocol-buffer message in order; damage ends the list quietly.
std::vector<Field> fields(std::string_view message);
// The first varint, or bytes, field with the number.
std::optional<std::uint64_t> varint_field(const std::vector<Field>& fields, std::uint32_t number);
std::optional<std::string_view> bytes_field(const std::vector<Field>& fields, std::uint32_t number);

// The decompressed data of one IWA member: its Snappy chunks, or nothing when they are not
// well formed or would take `budget` below zero (the budget is lowered by what is accepted).
std::optional<std::string> decompress(std::string_view member, std::uint64_t& budget);

struct ObjectRecord {
  std::uint64_t identifier = 0;
  std::size_t member = 0;
  std::uint32_t type = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct Archive {
  std::vector<std::pair<std::string, std::string>> members;  // name, decompressed data
  std::vector<ObjectRecord> objects;
  std::unordered_map<std::uint64_t, std::size_t> by_identifier;  // the first object with it

  std::string_view payload(const ObjectRecord& object) const {
    return std::string_view(members[object.member].second).substr(object.offset, object.length);
  }
  // The object that a reference message points to, when it has the expected type.
  const ObjectRecord* referenced(std::string_view reference, std::uint32_t type) const;
};

// Cuts one member's data into objects, appended to the archive.
void cut_objects(Archive& archive, std::size_t member);

// The IWA members worth reading, Document.iwa first; empty when the package has none.
std::vector<std::string> archive_members(const office::Package& package);

}  // namespace pemrik_core::extract::iwork
