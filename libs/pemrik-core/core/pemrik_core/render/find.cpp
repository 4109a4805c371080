/*
 * Writes found entries as text in the order given: folders as a path with a closing slash, other
 * entries with size and day, plus a line about the photo where there is something to tell.
 */
#include "pemrik_core/render/find.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/render/listing.hpp"

namespace pemrik_core::render {

std::string find(const tools::FindResult& result) {
  if (result.entries.empty()) return "Nothing found.";
  std::string out;
  for (const auto& entry : result.entries) {
    out += entry.path.str();
    if (entry.kind == walk::Kind::Folder) {
      out += "/\n";
      continue;
    }
    out += "  (";
    // An entry without a size is shown as 0 bytes.
    out += format::bytes(entry.size.value_or(0));
    out += ", ";
    out += day_of(entry.modified);
    out += ")\n";
    if (entry.photo && !entry.photo->empty()) {
      out += "    ";
      out += entry.photo->describe();
      out += '\n';
    }
  }
  if (result.more) out += "\u2026 more results not shown; narrow the folder, name or dates.\n";
  return out;
}

}  // namespace pemrik_core::render
