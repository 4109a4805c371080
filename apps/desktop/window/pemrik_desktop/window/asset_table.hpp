// The front end embedded in the executable: every file of its build as a Brotli stream in
// read-only data, found by path through a perfect hash, and the content-policy hashes of
// its scripts. The build's generator (embed/embed_assets.cpp) writes the table; the app
// scheme serves from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pemrik_desktop::window {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::string_view mime;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // once decompressed
};

struct AssetTable {
  std::span<const Asset> assets;
  std::span<const int> slots;  // a power of two long; -1 for an empty slot
  std::uint64_t seed;
  // "'sha256-…'" of each script bundle, the intro's first
  std::span<const std::string_view> script_hashes;
};

// The table of this build.
extern const AssetTable kAssetTable;

// FNV-1a over the path, from the table's seed.
std::uint64_t asset_hash(std::string_view path, std::uint64_t seed);
// The slot of a hash in a table of `slots` (a power of two). The high half is folded in: the
// low bits of FNV-1a depend only on the seed's low bits, so with them alone a few seeds give
// every placement there is, and a set of paths that clashes in all of them has no seed.
inline std::size_t asset_slot(std::uint64_t hash, std::size_t slots) {
  return static_cast<std::size_t>(hash ^ (hash >> 32)) & (slots - 1);
}

// One hash and one comparison: the asset at that path, or none.
const Asset* find_asset(const AssetTable& table, std::string_view path);

}  // namespace pemrik_desktop::window
