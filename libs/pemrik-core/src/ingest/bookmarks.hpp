// Browser bookmark files (the Netscape bookmark HTML that bookmark managers and Google
// Takeout export). The Chrome importer spots a bookmarks file by its name here.
#pragma once

#include <string_view>

namespace pemrik_core::ingest::bookmarks {

// Whether a lower-cased file name holds the word for bookmarks in one of the listed languages.
bool is_bookmarks_name(std::string_view lowered);

}  // namespace pemrik_core::ingest::bookmarks
