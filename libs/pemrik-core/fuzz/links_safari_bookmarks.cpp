// Safari's "Bookmarks.plist", binary or XML: any bytes must give a tree and a document, or the
// reader's reason; the property list is checked before the library reads it.
#include "pemrik_core/links/bookmarks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = pemrik_core::links::browser::safari_bookmarks(input);
  if (tree) (void)pemrik_core::links::browser::bookmarks_doc("Safari", *tree);
  return 0;
}
