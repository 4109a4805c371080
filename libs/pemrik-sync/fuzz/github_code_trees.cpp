// A repository's tree answer comes from GitHub or whatever answers at its address. It reads
// without crashing, and every file it lists sits in a folder that its parent lists once.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/github/tree.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::github;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = pemrik_sync::answer::parse(text);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  const Tree tree = tree_of(value);
  for (const auto& [names, size_of] : tree.files) {
    if (names.empty()) std::abort();
    const Names parent(names.begin(), names.end() - 1);
    if (!tree.folders.contains(parent)) std::abort();
  }
  for (const auto& [names, entries] : tree.folders) {
    if (names.empty()) continue;
    const auto& above = tree.folders.at(Names(names.begin(), names.end() - 1));
    if (std::ranges::count_if(above, [&](const auto& e) { return !e.is_file && e.name == names.back(); }) != 1)
      std::abort();
  }
  if (value.is_array()) (void)repos_of(value.get<std::vector<nlohmann::json>>());
  return 0;
}
