// A Kindle's "My Clippings.txt" (highlights, notes and bookmarks, in the device's language)
// becomes one Markdown document per book. Every clip ever imported is kept in a state file
// and merged with each new file, so a clippings file that was emptied or cut short on the
// device loses nothing, and a clip read again or extended shows once. The `kindle`
// connector runs it.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/unicode_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::kindle {

enum class Kind : std::uint8_t { highlight, note, bookmark };

struct Clip {
  Kind kind = Kind::highlight;
  std::optional<std::string> page;  // as written: "7", "12-13", "xiv"
  std::optional<std::pair<std::uint32_t, std::uint32_t>> location;
  std::optional<std::int64_t> added;  // Unix seconds
  std::string raw;                    // the meta text when no date was read from it
  std::string text;
  bool operator==(const Clip&) const = default;
};

struct Book {
  std::string title;
  std::string author;
  std::vector<Clip> clips;
  bool operator==(const Book&) const = default;
};

// By book key: "{title} — {author}", or the title alone.
using Books = std::map<std::string, Book>;

// The patterns that read a meta line's location, page and time, compiled once per import.
class MetaParser {
public:
  static Result<MetaParser> make();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> location(std::string_view meta) const;
  std::optional<std::string> page(std::string_view meta) const;
  // When the clip was made, read as local wall-clock time.
  std::optional<std::int64_t> date(std::string_view meta) const;

private:
  MetaParser(UnicodePattern location, UnicodePattern page, UnicodePattern time, UnicodePattern cjk_date)
      : location_(std::move(location)), page_(std::move(page)), time_(std::move(time)), cjk_date_(std::move(cjk_date)) {}
  UnicodePattern location_, page_, time_, cjk_date_;
  // Wall-clock times already converted: asking the time zone is the slow part of a date.
  mutable std::map<std::int64_t, std::optional<std::int64_t>> instants_;
};

struct Parsed {
  Books books;
  std::size_t skipped = 0;  // entries without a readable meta line
};
Parsed parse_clippings(std::string_view text, const MetaParser& parser);

// Title and author of a title line: the last parenthesised group is the author.
std::pair<std::string, std::string> title_and_author(std::string_view line);
std::string book_key(std::string_view title, std::string_view author);

// "page 7 · location 100–102 · added 2024-01-05 10:30", or the raw meta text.
std::string where_and_when(const Clip& clip);

// The clips of a book, stored ones first, with each clip read again or extended kept once,
// in reading order.
std::vector<Clip> merge(std::vector<Clip> clips);

filing::doc::Doc book_doc(const Book& book);

// The state file's text for the books, and the books of a state file's text (or why not).
std::string state_text(const Books& books);
std::expected<Books, std::string> books_from_state(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::kindle
