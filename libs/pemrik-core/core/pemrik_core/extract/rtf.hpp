// The visible text of a Rich Text Format document in one pass over its bytes: paragraphs,
// cells, typographic characters, 8-bit text in the document's code page and Unicode escapes;
// header tables, pictures and field instructions are left out. Reached through extraction.
#pragma once

#include <string>
#include <string_view>

namespace pemrik_core::extract::rtf {

// Never fails: malformed input gives whatever text could be read.
std::string text(std::string_view bytes);

}  // namespace pemrik_core::extract::rtf
