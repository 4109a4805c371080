/*
 * Finds an embedded asset by hashing its path with the table's seed to a single slot.
 */
#include "pemrik_desktop/window/asset_table.hpp"

#include "pemrik_core/hash.hpp"

namespace pemrik_desktop::window {

std::uint64_t asset_hash(std::string_view path, std::uint64_t seed) {
  return pemrik_core::hash::fnv1a(path, pemrik_core::hash::kFnv1aStart ^ seed);
}

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  // With no slots the mask in asset_slot would wrap around and index out of range.
  if (table.slots.empty()) return nullptr;
  const int index = table.slots[asset_slot(asset_hash(path, table.seed), table.slots.size())];
  if (index < 0) return nullptr;
  const Asset& asset = table.assets[static_cast<std::size_t>(index)];
  // An unknown path can land on an occupied slot.
  return asset.path == path ? &asset : nullptr;
}

}  // namespace pemrik_desktop::window
