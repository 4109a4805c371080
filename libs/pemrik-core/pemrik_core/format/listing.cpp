#include "pemrik_core/format/listing.hpp"

#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace pemrik_core::format {
namespace {

constexpr std::size_t kWidestColumn = 60;
constexpr std::size_t kSizeColumn = 8;

std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first ten characters of a local RFC 3339 time.
std::string_view day_of(const std::optional<std::string>& modified) {
  if (!modified) return {};
  const std::string_view text = *modified;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return text.substr(0, 10);
  return text;
}

}  // namespace

std::string entries(const VPath& folder, const std::vector<walk::Entry>& rows) {
  if (rows.empty()) return fmt::format("{} is empty.", folder.str());
  // Written in one pass into room measured first: each row's name, its padding (at most the
  // column's width), the two gaps, the size, the day and the line feed.
  std::size_t width = 0, room = 0;
  for (const auto& row : rows) {
    width = std::max(width, characters(row.name) + 1);
    room += row.name.size() + 2 + kBytesRoom + 2 + (row.modified ? row.modified->size() : 0) + 1;
  }
  width = std::min(width, kWidestColumn);
  room += rows.size() * width;
  std::string out;
  out.resize_and_overwrite(room, [&](char* const start, std::size_t) {
    char* at = start;
    for (const auto& row : rows) {
      std::memcpy(at, row.name.data(), row.name.size());
      at += row.name.size();
      if (row.kind == walk::Kind::Folder) {
        *at++ = '/';
        *at++ = '\n';
        continue;
      }
      if (const std::size_t length = characters(row.name); width > length) at = std::fill_n(at, width - length, ' ');
      at = std::fill_n(at, 2, ' ');
      // The size right-aligned in its column; the text is ASCII, one column per byte.
      char size[kBytesRoom];
      const std::size_t length = write_bytes(row.size.value_or(0), size);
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

}  // namespace pemrik_core::format
