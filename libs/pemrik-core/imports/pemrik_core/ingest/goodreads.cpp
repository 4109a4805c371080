/*
 * Turns the CSV library export of Goodreads into Markdown: one list per shelf, and one page for
 * reviews and private notes. import reads the CSV files of the picked archive, book_of makes a
 * Book of a row, and books are merged by id across files before any page is written. They are
 * sorted once, and both the shelf lists and the review page follow that order. Missing or
 * malformed numbers become zero and missing cells empty text, so a poor row doesn't fail the
 * import.
 */
#include "pemrik_core/ingest/goodreads.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace pemrik_core::ingest::goodreads {
namespace {

#define SPACE PEMRIK_UNICODE_SPACE

const FixedPattern& scripts() {
  // The s flag lets the dot cross line ends, and the lazy match stops at the first closing tag, so
  // text between two scripts survives.
  static const FixedPattern pattern("(?is)<(script|style)[^>]*>.*?</(script|style)>");
  return pattern;
}
const FixedPattern& blocks() {
  // Attributes must start with white space, so a p tag with a class matches while a pre tag isn't
  // taken for p.
  static const FixedPattern pattern("(?i)<br" SPACE "*/?>|</?(p|div|li|ul|ol|blockquote|h[1-6]|tr)(" SPACE "[^>]*)?>");
  return pattern;
}
const FixedPattern& tags() {
  static const FixedPattern pattern("<[^>]*>");
  return pattern;
}
const FixedPattern& blank_runs() {
  // Needs at least three line feeds with only blanks between them, so a single empty line is left
  // alone.
  static const FixedPattern pattern("\n[ \t]*\n(" SPACE "*\n)+");
  return pattern;
}

#undef SPACE

// Every line without white space at its end (a carriage return before a line feed goes too).
std::string trim_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The view returned by strip points into line, so its offset plus its length is the end of the
    // visible text. For two spaces, "a" and two spaces that is 2 + 1, and three characters are
    // kept.
    const auto kept = filing::doc::strip(line);
    // Leading white space stays: only what follows the last visible character goes.
    if (!kept.empty()) out.append(line.data(), static_cast<std::size_t>(kept.data() - line.data()) + kept.size());
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

// The order of steps matters. Scripts go first with their content, since removing only their tags
// would leave code as text. Block tags become line feeds before the other tags vanish, or
// paragraphs would run together. Entities are decoded after that, so an escaped angle bracket
// isn't taken for a tag. Line ends are trimmed before long runs of empty lines shrink to one.
std::string html_to_text(std::string_view html) {
  if (html.find('<') == std::string_view::npos) return std::string(filing::doc::strip(extract::unescape_html(html)));
  auto text = scripts().replace(html, "");
  text = blocks().replace(text, "\n");
  text = tags().replace(text, "");
  text = extract::unescape_html(text);
  text = trim_line_ends(text);
  text = blank_runs().replace(text, "\n\n");
  return std::string(filing::doc::strip(text));
}

}  // namespace pemrik_core::ingest::goodreads

namespace pemrik_core::ingest::goodreads {
namespace {

constexpr std::string_view kService = "Goodreads";

// A missing column reads like an empty cell, so callers need a single test for both.
std::string cell(const std::map<std::string, std::string>& row, const std::string& column) {
  const auto it = row.find(column);
  return it == row.end() ? std::string() : std::string(filing::doc::strip(it->second));
}

// The whole text must be a number that fits the type, else the result is 0. As an 8-bit value "+4"
// gives 4, while "4.5", "-1" and "300" give 0. from_chars takes no plus sign, so it is removed
// first.
template <typename Number>
Number small_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  Number value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || problem != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

// Brings both accepted spellings to one form, so 2024/11/23 and 2024-11-23 compare equal when
// books are sorted. Text that fits neither is kept, trimmed, rather than lost.
std::string tidy_date(std::string_view text) {
  const auto trimmed = filing::doc::strip(text);
  for (const auto pattern : {"%Y/%m/%d", "%Y-%m-%d"})
    if (const auto day = dates::read_fixed_day(trimmed, pattern)) {
      const auto [y, m, d] = date_parts(*day);
      return fmt::format("{}-{}-{}", y, m, d);
    }
  return std::string(trimmed);
}

// A row without a title gives no book, and the caller skips it. The other columns may be empty.
std::optional<Book> book_of(const std::map<std::string, std::string>& row) {
  Book book;
  book.title = filing::doc::one_line(cell(row, "title"));
  if (book.title.empty()) return std::nullopt;
  book.author = filing::doc::one_line(cell(row, "author"));
  if (const auto more = filing::doc::one_line(cell(row, "additional authors")); !more.empty())
    book.author = book.author.empty() ? more : fmt::format("{}, {}", book.author, more);
  book.year = cell(row, "original publication year");
  if (book.year.empty()) book.year = cell(row, "year published");
  book.date_read = tidy_date(cell(row, "date read"));
  book.date_added = tidy_date(cell(row, "date added"));
  // Keeps the first mention of a shelf and ignores blanks and repeats; the exclusive shelf is
  // often listed again among the bookshelves.
  const auto add_shelf = [&](std::string_view name) {
    name = filing::doc::strip(name);
    if (!name.empty() && std::find(book.shelves.begin(), book.shelves.end(), name) == book.shelves.end())
      book.shelves.emplace_back(name);
  };
  add_shelf(cell(row, "exclusive shelf"));
  const auto listed = cell(row, "bookshelves");
  // The end of the text acts as a last comma. For "read, sci-fi" (12 characters) the pieces are 0
  // to 4 and 5 to 12, then start becomes 13 and the loop ends. An empty list gives one blank
  // piece, which add_shelf drops.
  for (std::size_t start = 0; start <= listed.size();) {
    const auto comma = std::min(listed.find(',', start), listed.size());
    add_shelf(std::string_view(listed).substr(start, comma - start));
    start = comma + 1;
  }
  book.review = html_to_text(cell(row, "my review"));
  book.notes = html_to_text(cell(row, "private notes"));
  book.read_count = small_number<std::uint32_t>(cell(row, "read count"));
  book.spoiler = unicode::ascii_iequal(cell(row, "spoiler"), "true");
  book.rating = small_number<std::uint8_t>(cell(row, "my rating"));
  // 0 stands for no rating in the pages, and a value above 5 is dropped to it rather than cut down
  // to 5.
  if (book.rating >= 6) book.rating = 0;
  return book;
}

// Parts without a value are left out with their separators. The read count shows from 2 on, so a
// single reading adds nothing.
std::string book_line(const Book& book) {
  auto line = fmt::format("- **{}**", book.title);
  if (!book.year.empty()) line += fmt::format(" ({})", book.year);
  if (!book.author.empty()) line += fmt::format(" \u2014 {}", book.author);
  if (book.rating != 0) line += fmt::format(" \u00b7 rated {}/5", book.rating);
  if (!book.date_read.empty()) line += fmt::format(" \u00b7 read {}", book.date_read);
  if (book.read_count > 1) line += fmt::format(" \u00b7 read {} times", book.read_count);
  if (!book.date_added.empty()) line += fmt::format(" \u00b7 added {}", book.date_added);
  if (!book.review.empty()) line += " \u00b7 reviewed";
  return line;
}

// Each part ends with an empty line, so sections can be appended to one another as they are.
std::string review_section(const Book& book) {
  auto section = fmt::format("## {}", book.title);
  if (!book.author.empty()) section += fmt::format(" \u2014 {}", book.author);
  section += "\n\n";
  std::vector<std::string> parts;
  if (book.rating != 0) parts.push_back(fmt::format("rated {}/5", book.rating));
  if (!book.date_read.empty()) parts.push_back("read " + book.date_read);
  if (book.spoiler) parts.emplace_back("contains spoilers");
  if (!parts.empty()) section += fmt::format("{}\n\n", fmt::join(parts, " \u00b7 "));
  if (!book.review.empty()) section += book.review + "\n\n";
  if (!book.notes.empty()) section += fmt::format("Private notes: {}\n\n", book.notes);
  return section;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "goodreads", account);
  if (!folder) return fail(folder.error());
  filing::Report report;
  bool accepted = false;
  std::map<std::string, Book> books;
  for (const auto& name : archive.matching([](std::string_view last) { return last.ends_with(".csv"); })) {
    auto text = archive.read_lines(name);
    if (!text) return fail(text.error());
    const bool named = unicode::lower(filing::archive::file_name(name)).starts_with("goodreads_library_export");
    const auto records = filing::doc::csv_table(*text, "Book Id");
    if (!records) {
      // A file named as Goodreads names it whose header row is not there (a renamed first
      // column) is told rather than passed over.
      if (named && !filing::doc::strip(*text).empty())
        report.info.push_back(
            fmt::format("{}: its column names aren't the ones Goodreads writes, so nothing was read", name));
      // A file with the expected name counts as a Goodreads export even when no table was found,
      // so the import ends with a report instead of the error below.
      accepted = accepted || named;
      continue;
    }
    // A file under another name must prove itself by its columns: its first row needs an exclusive
    // shelf, and a table without rows isn't enough.
    if (!named && (records->empty() || !records->front().contains("exclusive shelf"))) continue;
    accepted = true;
    for (const auto& row : *records) {
      auto book = book_of(row);
      if (!book) continue;
      auto key = cell(row, "book id");
      // Without an id, title and author together serve as the key, so the same book in two files
      // still merges. For equal keys the row read last wins.
      if (key.empty()) key = fmt::format("{}|{}", book->title, book->author);
      books.insert_or_assign(std::move(key), std::move(*book));
    }
  }
  if (!accepted)
    return fail(error::Import{
        "this doesn't look like a Goodreads export: pick goodreads_library_export.csv from My Books \u2192 Import and "
        "export"});

  // Holds pointers into books, which must not change from here on.
  std::vector<const Book*> ordered;
  for (const auto& [_, book] : books) ordered.push_back(&book);
  // Newest first, by the date read and then the date added, compared as text. An empty date is
  // smaller than any other text, so unread books come after the read ones.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Book* a, const Book* b) {
    if (a->date_read != b->date_read) return a->date_read > b->date_read;
    if (a->date_added != b->date_added) return a->date_added > b->date_added;
    return a->title < b->title;
  });

  // A book appears under each of its shelves and keeps the sorted order there. One without a shelf
  // is on no list but can still have a review section.
  std::map<std::string, std::vector<const Book*>> shelves;
  for (const auto* book : ordered)
    for (const auto& shelf : book->shelves) shelves[shelf].push_back(book);
  std::vector<std::string> names;
  for (const auto& [shelf, _] : shelves) names.push_back(shelf);
  // Stems are made for all shelf names together, so that two names which would give the same file
  // name get different ones.
  const auto stems = filing::doc::unique_stems(names);
  auto shelf_folder = vpath::join(*folder, "shelves");
  if (!shelf_folder) return fail(shelf_folder.error());
  for (const auto& [shelf, listed] : shelves) {
    auto path = filing::md_path(*shelf_folder, stems.at(shelf));
    if (!path) return fail(path.error());
    filing::doc::Doc document;
    document.front = {{"service", std::string(kService)},
                      {"shelf", shelf},
                      {"books", static_cast<std::uint64_t>(listed.size())}};
    document.title = shelf == "currently-reading" ? "Currently reading"
                     : shelf == "read"            ? "Read"
                     : shelf == "to-read"         ? "To read"
                                                  : shelf;
    std::vector<std::string> lines;
    for (const auto* book : listed) lines.push_back(book_line(*book));
    document.body = fmt::format("{}", fmt::join(lines, "\n"));
    if (auto put = filing::doc::put_text(drive, *path, document.render(), std::nullopt, report); !put) return fail(put.error());
  }

  std::string body;
  // Counts books, not texts: one with both a review and private notes adds 1. At zero no reviews
  // page is written.
  std::uint64_t reviews = 0;
  for (const auto* book : ordered)
    if (!book->review.empty() || !book->notes.empty()) {
      body += review_section(*book);
      ++reviews;
    }
  if (reviews > 0) {
    auto path = vpath::join(*folder, "reviews.md");
    if (!path) return fail(path.error());
    filing::doc::Doc document;
    document.front = {{"service", std::string(kService)}, {"reviews", reviews}};
    document.title = "Goodreads reviews";
    document.body = std::move(body);
    if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
  }
  return report;
}

}  // namespace pemrik_core::ingest::goodreads
