// Compound files (legacy Word, PowerPoint, Outlook) from a drive: opening, the directory walk
// and the readers above it must end on every input.
#include "pemrik_core/extract/compound_file.hpp"
#include "pemrik_core/extract/legacy_presentation.hpp"
#include "pemrik_core/extract/legacy_word.hpp"
#include "pemrik_core/extract/outlook.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace pemrik_core::extract;
  if (auto file = compound::Compound::open(bytes)) {
    for (const auto& name : file->top_storages()) (void)file->find("/" + name + "/x");
    (void)file->stream("/WordDocument");
  }
  (void)legacy::word(bytes);
  (void)legacy::slides(bytes);
  legacy::MessageReaders readers{[](std::string_view) { return std::uint8_t{19}; },
                                 [](std::string_view) { return false; },
                                 [](std::string_view b) { return std::string(b); },
                                 [](std::string_view, std::uint8_t) -> Text { return std::string(); },
                                 [](std::string_view t) { return std::string(t); }};
  (void)legacy::message(bytes, readers);
  return 0;
}
