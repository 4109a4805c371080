// A Chromium "Bookmarks" file comes from the browser's profile: any bytes must give a tree and
// a document, or the reader's reason, without running out of stack or memory.
#include "pemrik_core/links/bookmarks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = pemrik_core::links::browser::chrome_bookmarks(input);
  if (tree) (void)pemrik_core::links::browser::bookmarks_doc("Chrome", *tree);
  return 0;
}
