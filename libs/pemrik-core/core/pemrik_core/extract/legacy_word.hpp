// Text of Word 97-2003 documents (.doc) on a drive, read through the piece table of the
// WordDocument stream: the main text, then footnotes, headers and footers, comments,
// endnotes and text boxes as [Heading] sections, Word's field codes left out.
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <string>
#include <string_view>

namespace pemrik_core::extract::legacy {

Text word(std::string_view bytes);

// One story's text with Word's control characters resolved: field codes dropped, their
// results kept, cell marks made tabs and row ends line feeds.
std::string word_text(std::u16string_view story);

// A Windows-1252 byte as the WHATWG Encoding Standard maps it.
char16_t windows_1252(unsigned char byte);

}  // namespace pemrik_core::extract::legacy
