#include "pemrik_core/render/listing.hpp"

#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pemrik_core::render {
namespace {

constexpr std::size_t kWidestColumn = 60;
constexpr std::size_t kSizeColumn = 8;
constexpr std::size_t kFewRows = 64;

// The bytes among eight that continue a character (10xxxxxx), of those `counted` marks by
// their top bit: shifted by one, each byte's second bit lands on its own top bit.
std::size_t continuing(std::uint64_t bytes, std::uint64_t counted) {
  const std::uint64_t found = bytes & ~(bytes << 1) & counted;
  return found == 0 ? 0 : static_cast<std::size_t>(std::popcount(found));
}

// The characters of a UTF-8 text: its bytes less those that continue a character, looked at
// eight bytes at a time; the last eight are read again, without those counted already.
static_assert(std::endian::native == std::endian::little, "eight bytes are read as one little-endian word");
std::size_t characters(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const std::size_t size = text.size();
  const auto eight_at = [&](std::size_t at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    return bytes;
  };
  std::size_t skipped = 0;
  if (size < 8) {
    for (const char c : text) skipped += (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    return size - skipped;
  }
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) skipped += continuing(eight_at(at), kHighBits);
  if (at < size) skipped += continuing(eight_at(size - 8), kHighBits << (8 * (8 - (size - at))));
  return size - skipped;
}

}  // namespace

std::string_view day_of(const std::optional<std::string>& modified) {
  if (!modified) return {};
  const std::string_view text = *modified;
  if (text.size() > kDayLength && (static_cast<unsigned char>(text[kDayLength]) & 0xC0) != 0x80)
    return text.substr(0, kDayLength);
  return text;
}

std::string entries(const VPath& folder, const std::vector<walk::Entry>& rows) {
  if (rows.empty()) return fmt::format("{} is empty.", folder.str());
  // Written in one pass into room measured first: each row's name, its padding (at most the
  // column's width), the two gaps, the size, the day and the line feed.
  // Each name's characters are counted once; those of most folders' few rows on the stack.
  std::array<std::size_t, kFewRows> few_lengths;
  std::vector<std::size_t> many_lengths;
  if (rows.size() > kFewRows) many_lengths.resize(rows.size());
  std::size_t* const lengths = rows.size() > kFewRows ? many_lengths.data() : few_lengths.data();
  std::size_t width = 0, room = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    lengths[i] = characters(row.name);
    width = std::max(width, lengths[i] + 1);
    room += row.name.size() + 2 + format::kBytesRoom + 2 + (row.modified ? row.modified->size() : 0) + 1;
  }
  width = std::min(width, kWidestColumn);
  room += rows.size() * width;
  std::string out;
  out.resize_and_overwrite(room, [&](char* const start, std::size_t) {
    char* at = start;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      std::memcpy(at, row.name.data(), row.name.size());
      at += row.name.size();
      if (row.kind == walk::Kind::Folder) {
        *at++ = '/';
        *at++ = '\n';
        continue;
      }
      if (width > lengths[i]) at = std::fill_n(at, width - lengths[i], ' ');
      at = std::fill_n(at, 2, ' ');
      // The size right-aligned in its column; the text is ASCII, one column per byte.
      char size[format::kBytesRoom];
      const std::size_t length = format::write_bytes(row.size.value_or(0), size);
      if (length < kSizeColumn) at = std::fill_n(at, kSizeColumn - length, ' ');
      at = std::copy_n(size, length, at);
      at = std::fill_n(at, 2, ' ');
      const std::string_view day = day_of(row.modified);
      at = std::copy_n(day.data(), day.size(), at);
      *at++ = '\n';
    }
    return static_cast<std::size_t>(at - start);
  });
  return out;
}

}  // namespace pemrik_core::render
