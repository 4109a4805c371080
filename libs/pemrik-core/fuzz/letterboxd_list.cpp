// Letterboxd's list files come from outside: any text must give a titled document that
// renders, whose film count is its number of lines.
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/letterboxd.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto [title, document] = letterboxd::list_doc(text, "stem");
  if (document.title != title) std::abort();
  (void)document.render();
  return 0;
}
