// Small compound files built in memory for the tests of the legacy readers: one table
// sector, a directory of streams chained through their right siblings, regular sectors only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::extract::office_testing {

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. The
// string must already reach past at + 3, since nothing here grows it.
inline void put32(std::string& data, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put16(std::string& data, std::size_t at, std::uint16_t value) {
  data[at] = static_cast<char>(value & 0xFF);
  data[at + 1] = static_cast<char>(value >> 8);
}

// kind goes into the directory entry's type byte, where 2 marks a stream and 5 the root. Names
// must be ASCII of at most 31 characters, since the entry has 64 bytes for two-byte units and a
// closing zero.
struct Stream {
  std::string name;
  std::string data;
  std::uint8_t kind = 2;
};

// Lays out the header, the table in sector 0, the directory, then the streams in order. With a
// single table sector there is room for sector / 4 entries, 128 at the default shift, and the
// content has to fit within that.
inline std::string compound_of(const std::vector<Stream>& streams, unsigned shift = 9) {
  const std::size_t sector = std::size_t{1} << shift;
  std::vector<std::uint32_t> fat = {0xFFFFFFFD};  // sector 0 holds the table itself
  // Rounded up, with one extra entry for the root: three streams need 4 * 128 = 512 bytes, one
  // sector, and four streams need 640, two sectors.
  const std::size_t directory_sectors = ((streams.size() + 1) * 128 + sector - 1) / sector;
  const std::uint32_t directory_start = static_cast<std::uint32_t>(fat.size());
  for (std::size_t i = 0; i < directory_sectors; ++i)
    fat.push_back(i + 1 < directory_sectors ? directory_start + i + 1 : 0xFFFFFFFE);
  std::vector<std::uint32_t> starts;
  for (const auto& stream : streams) {
    const std::size_t count = (stream.data.size() + sector - 1) / sector;
    // An empty stream gets no sector and starts at the end-of-chain mark, which the copy at the
    // end tests for.
    starts.push_back(count ? static_cast<std::uint32_t>(fat.size()) : 0xFFFFFFFE);
    const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
    for (std::size_t i = 0; i < count; ++i) fat.push_back(i + 1 < count ? first + i + 1 : 0xFFFFFFFE);
  }
  std::string data(sector * (1 + fat.size()), '\0');
  const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) data[i] = static_cast<char>(signature[i]);
  put16(data, 30, static_cast<std::uint16_t>(shift));
  put16(data, 32, 6);
  put32(data, 48, directory_start);
  put32(data, 56, 0);  // no mini stream: every stream lives in regular sectors
  put32(data, 60, 0xFFFFFFFE);
  put32(data, 68, 0xFFFFFFFE);
  // Marks the header's table slots as free first; slot 0 is then pointed at sector 0, so the order
  // matters.
  for (std::size_t at = 76; at < 512; at += 4) put32(data, at, 0xFFFFFFFF);
  put32(data, 76, 0);
  // The header takes up the first sector's worth of the file, so sector 0 begins at 512 with the
  // default shift.
  auto offset = [&](std::size_t n) { return (n + 1) * sector; };
  for (std::size_t i = 0; i < sector / 4; ++i) put32(data, offset(0) + 4 * i, i < fat.size() ? fat[i] : 0xFFFFFFFF);
  auto write_entry = [&](std::size_t index, std::u16string name, std::uint8_t kind, std::uint32_t child,
                         std::uint32_t right, std::uint32_t start, std::uint32_t size) {
    const std::size_t at = offset(directory_start) + 128 * index;
    for (std::size_t i = 0; i < name.size(); ++i) put16(data, at + 2 * i, name[i]);
    // The length is in bytes and counts the closing zero, which the zeroed buffer already
    // supplies: "Root Entry" gives 2 * 11 = 22.
    put16(data, at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    data[at + 66] = static_cast<char>(kind);
    put32(data, at + 68, 0xFFFFFFFF);
    put32(data, at + 72, right);
    put32(data, at + 76, child);
    put32(data, at + 116, start);
    put32(data, at + 120, size);
  };
  write_entry(0, u"Root Entry", 5, streams.empty() ? 0xFFFFFFFF : 1, 0xFFFFFFFF, 0xFFFFFFFE, 0);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::u16string name(streams[i].name.begin(), streams[i].name.end());
    // Stream i sits in entry i + 1, after the root, and points right to i + 2. Three streams form
    // the chain 1, 2, 3, and the last has no sibling.
    write_entry(i + 1, name, streams[i].kind, 0xFFFFFFFF, i + 1 < streams.size() ? i + 2 : 0xFFFFFFFF, starts[i],
                static_cast<std::uint32_t>(streams[i].data.size()));
    if (starts[i] != 0xFFFFFFFE) data.replace(offset(starts[i]), streams[i].data.size(), streams[i].data);
  }
  return data;
}

}  // namespace pemrik_core::extract::office_testing
