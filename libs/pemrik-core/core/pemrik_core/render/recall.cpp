/*
 * Joins the hits in the order given, each a header and its text, then adds the counts line and one
 * line per place in `unsearched`.
 */
#include "pemrik_core/render/recall.hpp"

#include <fmt/format.h>

namespace pemrik_core::render {

std::string recall(const recall::RecallResult& result) {
  std::string out;
  for (const auto& hit : result.hits) {
    // A blank line parts ranked hits; a context passage stays directly under the hit before it.
    if (!out.empty() && !hit.context) out += '\n';
    out += (hit.context ? recall::context_header(hit) : recall::header(hit)) + "\n" + hit.text + "\n";
  }
  if (!result.hits.empty()) out += '\n';
  out += fmt::format("{} passages searched, {} matched; {} shown.\n", result.searched, result.matched,
                     result.hits.size());
  for (const auto& place : result.unsearched)
    out += "Not searched in full (read live, or documents not read yet): " + place.str() + "\n";
  return out;
}

}  // namespace pemrik_core::render
