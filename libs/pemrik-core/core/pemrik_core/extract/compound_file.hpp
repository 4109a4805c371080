// The container of pre-2007 Office files and Outlook messages on a drive (compound files,
// OLE2 structured storage): a small file system of storages and streams in fixed-size
// sectors. Read-only and lenient: damaged chains give less data, never a hang or a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemrik_core::extract::compound {

struct Entry {
  std::string name;
  std::uint8_t kind = 0;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = 0xFFFFFFFF;
  std::uint32_t right = 0xFFFFFFFF;
  std::uint32_t child = 0xFFFFFFFF;
  std::uint32_t start = 0xFFFFFFFF;
  std::uint64_t size = 0;
};

// Decodes one 128-byte directory record.
Entry entry(std::string_view record, bool large_sectors);

class Compound {
public:
  // Nothing when the bytes are not a readable compound file. The bytes must outlive it.
  static std::optional<Compound> open(std::string_view data);

  // The entry at a "/"-separated path from the root, names compared ignoring ASCII case.
  std::optional<std::size_t> find(std::string_view path) const;
  // The content of the stream entry at the path.
  std::optional<std::string> stream(std::string_view path) const;
  // The bytes of the regular-sector chain from `start`, at most `limit` (and 64 MiB).
  std::string chain(std::uint32_t start, std::uint64_t limit) const;
  // Names of the storages directly under the root.
  std::vector<std::string> top_storages() const;
  // The members of a storage, walking its sibling tree; each entry visited once.
  static std::vector<std::size_t> children(const std::vector<Entry>& entries, std::size_t index);

  const std::vector<Entry>& entries() const { return entries_; }

private:
  std::string_view data_;
  std::uint16_t sector_shift_ = 9;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  std::string mini_stream_;
  // For each storage already searched, its members' ASCII-folded names and the first member
  // (in children order) with each, so that many lookups in a large directory stay linear.
  mutable std::unordered_map<std::size_t, std::unordered_map<std::string, std::size_t>> members_;
};

// Text decoded from UTF-16LE: an odd last byte is ignored, unpaired surrogates become U+FFFD.
std::string utf16(std::string_view bytes);

}  // namespace pemrik_core::extract::compound
