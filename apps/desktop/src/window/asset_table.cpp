/*
 * Finds a built-in asset by path with one hash and one slot lookup, without probing further slots.
 */
#include "pemrik_desktop/window/asset_table.hpp"

namespace pemrik_desktop::window {

std::uint64_t asset_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  if (table.slots.empty()) return nullptr;
  // Masking replaces a modulo, so the slot count must be a power of two: 8 slots give mask 7.
  const int index = table.slots[asset_hash(path, table.seed) & (table.slots.size() - 1)];
  if (index < 0) return nullptr;
  const Asset& asset = table.assets[static_cast<std::size_t>(index)];
  return asset.path == path ? &asset : nullptr;
}

}  // namespace pemrik_desktop::window
