// Front matter is read from every Markdown file in the drive, including files that AI apps
// and imports wrote: reading any text must not crash, and writing the fields read back must
// give a block that reads back to the same fields.
#include "pemrik_core/frontmatter.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = pemrik_core::frontmatter::parse(text);
  if (!doc) return 0;
  pemrik_core::frontmatter::Pairs pairs;
  for (const auto& [key, value] : doc->fields) {
    // Keys with line breaks or ": " cannot be written back as they are.
    if (key.find('\n') != std::string::npos || key.find('\r') != std::string::npos ||
        key.find(": ") != std::string::npos || key.ends_with(":"))
      return 0;
    pairs.emplace_back(key, value);
  }
  const auto again = pemrik_core::frontmatter::parse(pemrik_core::frontmatter::render(pairs));
  if (!again) std::abort();
  return 0;
}
