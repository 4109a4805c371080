/*
 * Turns a folder's entries into plain text for a tool answer: folders as `name/`, other entries
 * with a padded name, a size and the modified day. One pass over the rows finds the width of the
 * name column, and a second writes the lines.
 */
#include "pemrik_core/format/listing.hpp"

#include "pemrik_core/format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pemrik_core::format {
namespace {

constexpr std::size_t kWidestColumn = 60;

// Counts UTF-8 characters by skipping continuation bytes, so "é", two bytes long, counts as one
// and doesn't shift the columns.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first ten characters of a local RFC 3339 time.
std::string day_of(const std::optional<std::string>& modified) {
  if (!modified) return {};
  const std::string& text = *modified;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return text.substr(0, 10);
  return text;
}

}  // namespace

std::string entries(const VPath& folder, const std::vector<tools::Entry>& rows) {
  if (rows.empty()) return fmt::format("{} is empty.", folder.str());
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, characters(row.name) + 1);
  width = std::min(width, kWidestColumn);
  std::string out;
  for (const auto& row : rows) {
    if (row.kind == tools::Kind::Folder) {
      out += row.name;
      out += "/\n";
      continue;
    }
    out += row.name;
    // A name wider than the 60-character cap gets no padding; without the test the unsigned
    // subtraction would wrap to a huge count.
    out.append(width > characters(row.name) ? width - characters(row.name) : 0, ' ');
    out += fmt::format("  {:>8}  {}\n", bytes(row.size.value_or(0)), day_of(row.modified));
  }
  return out;
}

}  // namespace pemrik_core::format
