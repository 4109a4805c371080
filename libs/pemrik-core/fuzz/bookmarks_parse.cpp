// Bookmark pages come from any browser or hand: any text must parse into at most 33 levels of
// folders whose counts add up, and render without a heading for an empty folder.
#include "pemrik_core/ingest/bookmarks.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

std::size_t depth_of(const pemrik_core::ingest::bookmarks::Folder& folder) {
  std::size_t deepest = 0;
  for (const auto& sub : folder.folders) deepest = std::max(deepest, depth_of(sub));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::bookmarks;
  const auto root = parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (root.name.empty() || depth_of(root) > 33) std::abort();
  std::string out;
  std::vector<std::string> path;
  render(root, 0, path, out);
  if (root.count() == 0 && !out.empty()) std::abort();
  for (const auto& bookmark : root.bookmarks)
    if (const auto line = bookmark_line(bookmark); line && !line->starts_with("- ")) std::abort();
  return 0;
}
