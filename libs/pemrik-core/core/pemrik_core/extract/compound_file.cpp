/*
 * Reads a compound file as a small file system. open() builds things in a fixed order, since each
 * step needs the one before: the list of table sectors, the FAT from those sectors, then the
 * directory and mini FAT by following FAT chains, and last the mini stream from the root entry.
 * After that stream() finds an entry by path and follows its chain, through the FAT for large
 * streams or the mini FAT for small ones. Chains are bounded by table size and by a byte cap, so a
 * loop in a damaged file ends.
 */
#include "pemrik_core/extract/compound_file.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/result.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/little_endian.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstring>

namespace pemrik_core::extract::compound {
namespace {

using little_endian::u16;
using little_endian::u32;
using little_endian::u64;

constexpr std::uint32_t kFirstMarker = 0xFFFFFFFA;
constexpr std::uint64_t kStreamCap = kMaxDocument;

// Values from here up are not sector numbers but marks such as end of chain or free sector, so
// following a chain stops at them.
bool is_marker(std::uint32_t sector) { return sector >= kFirstMarker; }

}  // namespace

std::string utf16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = u16(bytes, 2 * i);
    // A high and a low surrogate join into one character: 0xD83D and 0xDE00 give 0x10000 + (0x3D
    // << 10) + 0x200, which is U+1F600. The extra ++i steps over the low one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      char32_t low = u16(bytes, 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unicode::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    unicode::append_utf8(out, unit);
  }
  return out;
}

Entry entry(std::string_view record, bool large_sectors) {
  Entry e;
  // The stored length is in bytes and counts the closing zero, which is popped below. It is capped
  // at the 64 bytes the name field has.
  std::size_t length = std::min<std::size_t>(u16(record, 64), 64);
  std::string name = utf16(record.substr(0, length / 2 * 2));
  while (!name.empty() && name.back() == '\0') name.pop_back();
  e.name = std::move(name);
  e.kind = static_cast<std::uint8_t>(record[66]);
  e.left = u32(record, 68);
  e.right = u32(record, 72);
  e.child = u32(record, 76);
  e.start = u32(record, 116);
  // With small sectors only the low 32 bits of the size are used.
  e.size = large_sectors ? u64(record, 120) : u32(record, 120);
  return e;
}

std::optional<Compound> Compound::open(std::string_view data) {
  static constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (data.size() <= 7 || std::memcmp(data.data(), kSignature, 8) != 0) return std::nullopt;
  if (data.size() < 32) return std::nullopt;
  Compound file;
  file.data_ = data;
  file.sector_shift_ = u16(data, 30);
  if (file.sector_shift_ < 7 || file.sector_shift_ > 16) return std::nullopt;
  if (data.size() < 60) return std::nullopt;
  file.mini_cutoff_ = u32(data, 56);
  const std::uint64_t sector_size = std::uint64_t{1} << file.sector_shift_;

  std::vector<std::uint32_t> table_sectors;
  // The header itself lists up to 109 table sectors, from byte 76 to 512; longer lists go on in
  // the chain of sectors read below.
  for (std::size_t at = 76; at + 4 <= 512 && at + 4 <= data.size(); at += 4) table_sectors.push_back(u32(data, at));
  if (data.size() < 72) return std::nullopt;
  std::uint32_t next = u32(data, 68);
  // A chain that revisits its sectors could list more values than the file holds; those
  // add nothing, so the lists stop at the file's own count of 32-bit values.
  const std::size_t value_cap = data.size() / 4 + 109;
  for (int read = 0; !is_marker(next) && read < 10'000 && table_sectors.size() <= value_cap; ++read) {
    // Sector 0 starts after the header, which takes up one sector's space, hence the + 1: with
    // 512-byte sectors, sector 2 begins at 1536.
    std::uint64_t offset = (static_cast<std::uint64_t>(next) + 1) * sector_size;
    if (offset > data.size() || data.size() - offset < sector_size) return std::nullopt;
    // The last value of such a sector is not a table sector but the number of the next one, so the
    // loop stops one short.
    for (std::uint64_t i = 0; i + 1 < sector_size / 4; ++i) table_sectors.push_back(u32(data, offset + 4 * i));
    next = u32(data, offset + sector_size - 4);
  }

  for (std::uint32_t sector : table_sectors) {
    if (is_marker(sector)) continue;
    std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * sector_size;
    if (offset >= data.size()) continue;
    std::uint64_t end = std::min<std::uint64_t>(offset + sector_size, data.size());
    for (std::uint64_t at = offset; at + 4 <= end; at += 4) file.fat_.push_back(u32(data, at));
    if (file.fat_.size() > value_cap) break;
  }

  std::string directory = file.chain(u32(data, 48), UINT64_MAX);
  for (std::size_t at = 0; at + 128 <= directory.size(); at += 128)
    file.entries_.push_back(entry(std::string_view(directory).substr(at, 128), file.sector_shift_ > 9));
  std::string mini_table = file.chain(u32(data, 60), UINT64_MAX);
  file.mini_fat_.reserve(mini_table.size() / 4);
  for (std::size_t at = 0; at + 4 <= mini_table.size(); at += 4) file.mini_fat_.push_back(u32(mini_table, at));
  if (file.entries_.empty()) return std::nullopt;
  // The root entry's own chain holds the mini stream, from which stream() cuts its 64-byte
  // sectors.
  file.mini_stream_ = file.chain(file.entries_[0].start, file.entries_[0].size);
  return file;
}

std::string Compound::chain(std::uint32_t start, std::uint64_t limit) const {
  const std::uint64_t cap = std::min(limit, kStreamCap);
  const std::uint64_t sector_size = std::uint64_t{1} << sector_shift_;
  std::string out;
  if (is_marker(start)) return out;
  std::uint32_t sector = start;
  std::uint64_t visited = 0;
  for (;;) {
    if (out.size() >= cap) break;
    // A chain without a loop can't visit more sectors than the FAT has entries, plus a start
    // outside it, so more visits mean a loop.
    if (++visited > fat_.size() + 1) break;
    std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * sector_size;
    if (offset >= data_.size()) break;
    out.append(data_.substr(offset, std::min<std::uint64_t>(sector_size, data_.size() - offset)));
    if (sector >= fat_.size()) break;
    sector = fat_[sector];
    if (is_marker(sector)) break;
  }
  if (out.size() > cap) out.resize(cap);
  return out;
}

std::optional<std::string> Compound::stream(std::string_view path) const {
  auto index = find(path);
  if (!index || entries_[*index].kind != 2) return std::nullopt;
  const Entry& e = entries_[*index];
  // The cutoff decides which table the start sector belongs to. Using the wrong one would return
  // bytes of other streams.
  if (e.size >= mini_cutoff_) return chain(e.start, e.size);
  const std::uint64_t cap = std::min(e.size, kStreamCap);
  std::string out;
  if (is_marker(e.start)) return out;
  std::uint32_t sector = e.start;
  std::uint64_t visited = 0;
  for (;;) {
    if (out.size() >= cap) break;
    if (++visited > mini_fat_.size()) break;
    // No + 1 here, as the mini stream has no header: mini sector 3 starts at byte 192.
    std::uint64_t offset = static_cast<std::uint64_t>(sector) * 64;
    if (offset >= mini_stream_.size()) break;
    out.append(mini_stream_, offset, std::min<std::uint64_t>(64, mini_stream_.size() - offset));
    if (sector >= mini_fat_.size()) break;
    sector = mini_fat_[sector];
    if (is_marker(sector)) break;
  }
  if (out.size() > cap) out.resize(cap);
  return out;
}

std::vector<std::size_t> Compound::children(const std::vector<Entry>& entries, std::size_t index) {
  std::vector<std::size_t> out;
  std::vector<bool> visited(entries.size(), false);
  std::vector<std::uint32_t> stack{index < entries.size() ? entries[index].child : 0xFFFFFFFFu};
  while (!stack.empty()) {
    std::uint32_t at = stack.back();
    stack.pop_back();
    // Both the "none" link 0xFFFFFFFF and broken links fail the size test; `visited` ends walks
    // over links that form a circle.
    if (at >= entries.size() || visited[at]) continue;
    visited[at] = true;
    out.push_back(at);
    stack.push_back(entries[at].left);
    stack.push_back(entries[at].right);
  }
  return out;
}

std::optional<std::size_t> Compound::find(std::string_view path) const {
  auto fold = [](std::string_view name) { return unicode::ascii_lower(name); };
  std::size_t current = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    // Empty pieces are skipped, so a leading "/" is optional and "/" alone gives the root, entry
    // 0.
    if (piece.empty()) continue;
    // The member index of a storage is built on its first lookup and reused. This writes members_
    // from a const method, so lookups on one object must not run in several threads at once.
    auto [members, fresh] = members_.try_emplace(current);
    if (fresh)
      for (std::size_t child : children(entries_, current)) members->second.try_emplace(fold(entries_[child].name), child);
    auto found = members->second.find(fold(piece));
    if (found == members->second.end()) return std::nullopt;
    current = found->second;
  }
  return current;
}

std::vector<std::string> Compound::top_storages() const {
  std::vector<std::string> out;
  for (std::size_t child : children(entries_, 0))
    if (entries_[child].kind == 1) out.push_back(entries_[child].name);
  return out;
}

}  // namespace pemrik_core::extract::compound
