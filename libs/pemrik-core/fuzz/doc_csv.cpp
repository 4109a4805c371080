// Importers read CSV exports from outside with the lenient reader: any text must give rows
// and records without failing.
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/doc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::filing::doc::csv_rows(text);
  (void)pemrik_core::filing::doc::csv_records(text, "title");
  (void)pemrik_core::extract::unescape_html(text);
  return 0;
}
