// Goodreads' library export (goodreads_library_export.csv from My Books) brought into the
// drive as one document per shelf and one of reviews; the import dispatch runs `import` for
// the connector "goodreads". Also the short HTML that exports keep inside a CSV cell or a JSON
// value (a Goodreads or Letterboxd review, a LinkedIn message): `html_to_text` makes it plain
// text that can stand in a Markdown document, for the Goodreads, Letterboxd and LinkedIn importers.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::goodreads {

// Text without "<" only has its character references decoded and its ends trimmed. Markup
// loses its script and style blocks and its tags; block tags and line-break tags become line
// breaks, references are decoded after the tags went (an escaped tag stays visible), line ends
// are trimmed and blank-line runs become one blank line. Runs in time linear in the text.
std::string html_to_text(std::string_view html);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// One book of the export.
struct Book {
  std::string title, author, year, date_read, date_added;
  std::vector<std::string> shelves;  // the exclusive shelf first
  std::string review, notes;
  std::uint32_t read_count = 0;
  bool spoiler = false;
  std::uint8_t rating = 0;  // 1 to 5; 0 is not rated
};

// A row of the export (lower-cased column names) as a book; absent without a title.
std::optional<Book> book_of(const std::map<std::string, std::string>& row);
// "2024/03/07" or "2024-03-07" written "2024-03-07"; anything else trimmed as it was.
std::string tidy_date(std::string_view text);
// "- **title** (year) — author · rated 4/5 · read … · read 3 times · added … · reviewed".
std::string book_line(const Book& book);
// The book's part of reviews.md: heading, rating and dates, review, private notes.
std::string review_section(const Book& book);

}  // namespace pemrik_core::ingest::goodreads
