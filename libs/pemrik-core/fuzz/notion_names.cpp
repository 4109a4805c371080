// Export names and page texts come from anywhere: any name must split into parts, a title
// and an id or none; any page body must keep its text outside the link targets it rewrites;
// any cell must clean to one line.
#include "pemrik_core/ingest/notion.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  using namespace pemrik_core::ingest::notion;
  if (size > 1 << 16) return 0;
  const auto text = unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto parts = inner_parts(text))
    for (const auto part : *parts)
      if (part.empty()) std::abort();
  const auto titled = split_id(text);
  if (titled.id && (titled.id->size() != 32 || titled.title.empty())) std::abort();
  (void)page_or_table(text);
  const auto cell = clean_cell(text);
  if (cell.find('\n') != std::string::npos) std::abort();

  static const auto root = *vpath::parse("/v/notion/me");
  Plan plan;
  plan.by_path.emplace("Ideas " + std::string(32, 'a') + ".md", *vpath::parse("/v/notion/me/Ideas.md"));
  plan.by_id.emplace(std::string(32, 'a'), *vpath::parse("/v/notion/me/Ideas.md"));
  const auto rewritten = rewrite_links(text, "Sub", root, plan);
  if (text.find("](") == std::string::npos && rewritten != text) std::abort();
  return 0;
}
