// Letterboxd's data export (the zip from Settings → Data → Export your data, or that zip
// unpacked) brought into the drive: a diary ledger of logged viewings, a reviews document,
// the ratings, films watched, watchlist and liked films as lists, and one document per user
// list. The import dispatch runs `import` for the connector "letterboxd".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}
namespace pemrik_core::filing::doc {
struct Doc;
}

namespace pemrik_core::ingest::letterboxd {

using Row = std::map<std::string, std::string>;

// One film named in a row; fields the row lacks are empty.
struct Film {
  std::string name, year, uri, date, rating;
};

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The first of the columns whose cell is not blank, trimmed.
std::optional<std::string> field(const Row& row, std::initializer_list<std::string_view> columns);
// The row's film; absent without a name.
std::optional<Film> film(const Row& row);
// "**[name](address)** (year)", the parts present.
std::string film_title(const Film& film);
// Whether an entry is read as one of the export's own files: not inside its "deleted",
// "lists" or "likes" folders.
bool kept(std::string_view entry);
// One list file (a details section and a section of films, anywhere in the file) as its
// title and document; `stem` titles a list without details.
std::pair<std::string, filing::doc::Doc> list_doc(std::string_view text, std::string_view stem);

}  // namespace pemrik_core::ingest::letterboxd
