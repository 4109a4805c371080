// Messages from Gmail and mailboxes are outside input: any bytes must render as the filer
// would file them, with all nine entries and a front-matter block, or give the one error.
#include "pemrik_core/ingest/mbox.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto view = pemrik_core::ingest::mbox::view_email(bytes);
  if (!view) {
    if (view.error().message() != "not a readable email") std::abort();
    return 0;
  }
  if (view->fields.size() != 9 || !view->text.starts_with("---\n") || !view->text.ends_with("\n")) std::abort();
  if (view->name.empty() || view->name.size() > 120 || !pemrik_core::unicode::is_valid_utf8(view->name)) std::abort();
  (void)pemrik_core::ingest::mbox::fingerprint(view->fields);
  return 0;
}
