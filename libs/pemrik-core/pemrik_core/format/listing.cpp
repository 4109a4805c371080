#include "pemrik_core/format/listing.hpp"

#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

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

// `bytes` of a size, written in place for the sizes under 1000 that most rows have.
void append_size(std::string& out, std::uint64_t size) {
  char small[8];
  std::string_view text;
  std::string large;
  if (size < 1000) {
    char* end = std::to_chars(small, small + sizeof small, size).ptr;
    *end++ = ' ';
    *end++ = 'B';
    text = std::string_view(small, static_cast<std::size_t>(end - small));
  } else {
    large = bytes(size);
    text = large;
  }
  // Right-aligned in its column; the text is ASCII, one column per byte.
  if (text.size() < kSizeColumn) out.append(kSizeColumn - text.size(), ' ');
  out += text;
}

}  // namespace

std::string entries(const VPath& folder, const std::vector<walk::Entry>& rows) {
  if (rows.empty()) return fmt::format("{} is empty.", folder.str());
  std::vector<std::size_t> lengths;
  lengths.reserve(rows.size());
  std::size_t width = 0, bytes_needed = 0;
  for (const auto& row : rows) {
    lengths.push_back(characters(row.name));
    width = std::max(width, lengths.back() + 1);
    bytes_needed += row.name.size();
  }
  width = std::min(width, kWidestColumn);
  std::string out;
  out.reserve(bytes_needed + rows.size() * (width + 24));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    out += row.name;
    if (row.kind == walk::Kind::Folder) {
      out += "/\n";
      continue;
    }
    if (width > lengths[i]) out.append(width - lengths[i], ' ');
    out += "  ";
    append_size(out, row.size.value_or(0));
    out += "  ";
    out += day_of(row.modified);
    out += '\n';
  }
  return out;
}

}  // namespace pemrik_core::format
