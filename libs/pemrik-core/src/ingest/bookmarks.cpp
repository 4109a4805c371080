/*
 * Tells a bookmarks file from its name by plain substring search over exact bytes, so
 * "bookmarks_old.html" matches through "bookmark", while "Bookmarks.html" does not, because the
 * name must already be lower-cased.
 */
#include "pemrik_core/ingest/bookmarks.hpp"

namespace pemrik_core::ingest::bookmarks {

bool is_bookmarks_name(std::string_view lowered) {
  static constexpr std::string_view kWords[] = {
      "bookmark", "lesezeichen", "marcadores", "favoris", "segnalibri", "favoritos", "bladwijzers", "ブックマーク", "书签",
      "書籤",     "북마크",      "закладки",   "zakładki", "yer işaretleri", "bogmærker", "bokmerker", "bokmärken",
      "kirjanmerkit"};
  for (const auto word : kWords)
    if (lowered.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace pemrik_core::ingest::bookmarks
