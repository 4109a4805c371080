// My Activity pages come from outside and run to hundreds of megabytes: any bytes must give
// activities with a link each, counts that never exceed the cells the page has, and valid UTF-8
// titles when the page was valid UTF-8, in time linear in the page.
#include "pemrik_core/ingest/youtube.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  const auto page = unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto read = ingest::youtube::activities_from_page(page);
  std::size_t cells = 0;
  for (auto at = page.find("<div class=\"outer-cell"); at != std::string::npos; at = page.find("<div class=\"outer-cell", at + 1))
    ++cells;
  if (read.activities.size() + read.skipped.undated + read.skipped.unlinked > cells) std::abort();
  for (const auto& activity : read.activities)
    if (!unicode::is_valid_utf8(activity.title) || !unicode::is_valid_utf8(activity.address)) std::abort();
  return 0;
}
