// Firefox's bookmark rows come from its places database: any rows (parents that loop or are
// missing, duplicate ids, every type) must give one tree and a document, without running out
// of stack. Each row is read from the bytes as id, parent, position, type and a guid pick.
#include "pemrik_core/links/bookmarks.hpp"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pemrik_core::links::browser::PlacesRow;
  static const char* const kGuids[] = {"root________", "toolbar_____", "menu________", "unfiled_____",
                                       "mobile______", "tags________", "other"};
  std::vector<PlacesRow> rows;
  for (std::size_t at = 0; at + 5 <= size && rows.size() < 4096; at += 5) {
    PlacesRow row;
    row.id = data[at];
    row.parent = data[at + 1];
    row.position = static_cast<std::int8_t>(data[at + 2]);
    row.type = data[at + 3] % 4;
    row.guid = kGuids[data[at + 4] % 7];
    row.title = std::string(1, static_cast<char>('a' + data[at + 4] % 26));
    row.url = "https://example.org/" + std::to_string(at);
    if (data[at + 4] & 0x80) row.added_micros = static_cast<std::int64_t>(data[at + 2]) << 40;
    rows.push_back(std::move(row));
  }
  const auto tree = pemrik_core::links::browser::firefox_tree(rows);
  (void)pemrik_core::links::browser::bookmarks_doc("Firefox", tree);
  return 0;
}
