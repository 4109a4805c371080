/*
 * Builds one text from a package's slide parts, pairing each slide's paragraphs with its notes; an
 * absent part is tolerated, but one that cannot be read ends the extraction with its message.
 */
#include "pemrik_core/extract/presentation.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/package.hpp"
#include "pemrik_core/extract/word.hpp"

#include <fmt/format.h>

namespace pemrik_core::extract::office {

Text slides(std::string_view bytes) {
  auto package = Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  std::string out;
  std::size_t position = 0;
  for (const auto& name : package->numbered("ppt/slides/", "slide")) {
    // Headings count the parts found, not the numbers in their names: slide2.xml and slide5.xml
    // alone become "Slide 1" and "Slide 2".
    ++position;
    std::string text;
    auto slide = package->part(name);
    if (!slide) return std::unexpected(slide.error());
    if (*slide) text = tidy(paragraphs(**slide));
    for (const auto& relationship : package->relationships(name)) {
      if (relationship.kind != "notesSlide") continue;
      auto notes_part = package->part(relationship.target);
      if (!notes_part) return std::unexpected(notes_part.error());
      if (*notes_part) {
        std::string notes = tidy(paragraphs(**notes_part, "fld"));
        if (!notes.empty()) text += fmt::format("\n[Notes]\n{}", notes);
      }
      // Only the first notes relationship is used, even when its part is absent.
      break;
    }
    add_section(out, fmt::format("Slide {}", position), text);
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

}  // namespace pemrik_core::extract::office
