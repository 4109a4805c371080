// A Drive answer comes from Google or whatever answers at its address. Each of its file
// objects reads without crashing, a name the tree would show is a valid drive name, and the
// description of an item is one line that names where to open it.
#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/live/google/drive_items.hpp"

#include "pemrik_core/vpath.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::live::google;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = pemrik_sync::answer::parse(text);
  if (!parsed) return 0;
  const nlohmann::json& value = *parsed;
  const auto files = value.is_object() && value.contains("files") ? value["files"] : nlohmann::json::array({value});
  for (const auto& file : files) {
    const Item item = item_of(file);
    if (auto name = drive_name(file); name && !pemrik_core::vpath::check_component(*name, *name)) std::abort();
    const std::string line = describe(item.mime, item.size);
    if (line.find('\n') != std::string::npos || !line.ends_with("open it in Drive)")) std::abort();
    pemrik_core::live::Terms terms;
    if (file.is_object() && file.contains("name") && file["name"].is_string()) terms.words = {file["name"]};
    const std::string query = search_query(terms);
    if (!query.starts_with("trashed = false and (") || !query.ends_with(")")) std::abort();
  }
  return 0;
}
