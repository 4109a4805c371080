/*
 * Turns the CSV files of an archive into Markdown documents below one account folder. `import`
 * first reads the rows it needs through `Reading`, which shares the report and a flag telling
 * whether a known file was seen; without that flag it fails before it makes a folder. Diary rows
 * then go to a ledger, reviews to one document, ratings, watched, watchlist and likes through one
 * table of sorting and line rules, and user lists to documents built by `list_doc`. Cells are
 * looked up by lower-case column names through `field`, and a row counts as a film when `film`
 * finds a name in it.
 */
#include "pemrik_core/ingest/letterboxd.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/goodreads.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/export_csv.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pemrik_core::ingest::letterboxd {
namespace {

constexpr std::string_view kService = "Letterboxd";

// The parent folder's name, lower-cased: the component before the last; empty at the top.
std::string parent_of(std::string_view entry) {
  // For "export/Lists/a.csv" the parent is "export/Lists" and its last component gives "lists", so
  // callers compare with lower-case names.
  return unicode::lower(filing::archive::file_name(filing::archive::parent(entry)));
}

// Cells of a header row paired with the cells of a row, up to the shorter.
Row paired(const std::vector<std::string>& header, const std::vector<std::string>& row) {
  // A row of three cells under five headers gives three entries: the missing columns are absent,
  // not blank. If a header name occurs twice, the later cell wins.
  Row out;
  for (std::size_t i = 0; i < std::min(header.size(), row.size()); ++i)
    out.insert_or_assign(unicode::lower(filing::doc::strip(header[i])), row[i]);
  return out;
}

// A missing or blank cell counts as no, and so does a value other than "yes"; letter case doesn't
// matter.
bool is_yes(const Row& row, std::string_view column) {
  const auto value = field(row, {column});
  return value && unicode::ascii_iequal(*value, "yes");
}

// A rating as a number; unreadable, NaN and infinite ratings count as 0.
double rating_value(std::string_view text) {
  double value = 0;
  // The whole text must be a number: "4.5" gives 4.5, but "4.5 stars" gives 0 because reading
  // stops before the end. `from_chars` also accepts "nan" and "inf"; a NaN would break the strict
  // ordering that the ratings sort relies on, hence the finite test.
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || problem != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

struct Reading {
  filing::archive::Archive& archive;
  filing::Report& report;
  // Set as soon as an entry's name fits, before its content is read, so a recognised file without
  // rows still marks the archive as an export.
  bool found = false;

  // The rows of every entry the test picks, read under the "Date" header row.
  Result<std::vector<Row>> rows(const std::function<bool(std::string_view)>& picks) {
    std::vector<Row> out;
    // The test needs the parent folder as well as the file name, so it gets the whole entry name
    // in lower case, while `name` keeps its own spelling for reading and for messages.
    const auto names = archive.matching([&](std::string_view) { return true; });
    for (const auto& name : names) {
      if (!picks(unicode::lower(name))) continue;
      found = true;
      auto text = archive.read_lines(name);
      if (!text) return fail(text.error());
      auto table = filing::doc::csv_table(*text, "Date");
      if (!table) {
        // A file of the export's own name whose header row is not there (a renamed first
        // column) is told rather than passed over.
        if (!filing::doc::strip(*text).empty())
          report.info.push_back(
              fmt::format("{}: its column names aren't the ones Letterboxd writes, so nothing was read", name));
        continue;
      }
      // Rows of several matching entries are joined in the order the archive names them.
      for (auto& row : *table) out.push_back(std::move(row));
    }
    return out;
  }
  // `file` must be given in lower case, since it is compared with a lower-cased name. The `kept`
  // test stops "deleted/diary.csv" from being read as the diary.
  Result<std::vector<Row>> records(std::string_view file) {
    return rows([file](std::string_view lower) { return filing::archive::file_name(lower) == file && kept(lower); });
  }
};

// Rows without a name are dropped, so the result can be shorter than its input, or empty.
std::vector<Film> films_of(const std::vector<Row>& rows) {
  std::vector<Film> out;
  for (const auto& row : rows)
    if (auto one = film(row)) out.push_back(std::move(*one));
  return out;
}

// The film count in the front matter is taken from the finished lines, so it agrees with the body.
Status write_list(const Drive& drive, const VPath& path, std::string_view title, const std::vector<std::string>& lines,
                  filing::Report& report) {
  filing::doc::Doc document;
  document.front = {{"service", std::string(kService)}, {"films", static_cast<std::uint64_t>(lines.size())}};
  document.title = std::string(title);
  document.body = fmt::format("{}", fmt::join(lines, "\n"));
  return filing::doc::put_text(drive, path, document.render(), std::nullopt, report);
}

// The first `profile.csv` that passes `kept` decides, whatever it yields. An unreadable file, a
// missing data row, no "username" column or a blank cell gives nothing instead of an error, so a
// bad profile doesn't stop the import.
std::optional<std::string> username_in(filing::archive::Archive& archive) {
  const auto names = archive.matching([](std::string_view) { return true; });
  for (const auto& name : names) {
    const auto lower = unicode::lower(name);
    if (filing::archive::file_name(lower) != "profile.csv" || !kept(lower)) continue;
    const auto text = archive.read_lines(name);
    if (!text) return std::nullopt;
    const auto rows = filing::doc::csv_rows(*text);
    if (rows.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
      if (!unicode::ascii_iequal(filing::doc::strip(rows[0][i]), "username")) continue;
      // The data row may be shorter than the header row, so the index is checked before the cell
      // is read.
      if (i >= rows[1].size()) return std::nullopt;
      const auto value = filing::doc::strip(rows[1][i]);
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> field(const Row& row, std::initializer_list<std::string_view> columns) {
  return export_csv::field(row, columns);
}

// The name alone is required, and it is put on one line because it ends up inside a Markdown list
// item or heading. The address comes from "letterboxd uri" or, failing that, from "url", so rows
// with either column give the same kind of `Film`.
std::optional<Film> film(const Row& row) {
  const auto name = field(row, {"name"});
  if (!name) return std::nullopt;
  return Film{filing::doc::one_line(*name), field(row, {"year"}).value_or(""), field(row, {"letterboxd uri", "url"}).value_or(""),
              field(row, {"date"}).value_or(""), field(row, {"rating"}).value_or("")};
}

// The name comes in bold, so a caller that wants it plain, like the review headings in `import`,
// has to take the "**" out again.
std::string film_title(const Film& film) {
  auto title = fmt::format("**{}**", filing::doc::link(film.name, film.uri));
  if (!film.year.empty()) title += fmt::format(" ({})", film.year);
  return title;
}

// Looks at the folder directly above the entry. Files under "lists" and "likes" are picked up by
// their own tests in `import`, so letting them through here would mix them with the account's main
// tables.
bool kept(std::string_view entry) {
  const auto parent = parent_of(entry);
  return parent != "deleted" && parent != "lists" && parent != "likes";
}

// Both sections are found by the first cell of their header row, so lines before them or between
// them don't matter. The details give title, description, tags and address; the films give the
// numbered lines.
std::pair<std::string, filing::doc::Doc> list_doc(std::string_view text, std::string_view stem) {
  const auto rows = filing::doc::csv_rows(text);
  std::string title(stem);
  const auto starts = [&](std::string_view word) {
    return std::find_if(rows.begin(), rows.end(), [&](const std::vector<std::string>& row) {
      return !row.empty() && unicode::ascii_iequal(filing::doc::strip(row[0]), word);
    });
  };
  Row details;
  // The values stand in the row right after the "Date" header. If either row is missing, `details`
  // stays empty, the title stays `stem` and the other detail fields come out blank.
  if (const auto at = starts("date"); at != rows.end() && at + 1 != rows.end()) details = paired(*at, *(at + 1));
  if (const auto name = field(details, {"name"})) title = filing::doc::one_line(*name);
  std::vector<std::string> lines;
  if (const auto at = starts("position"); at != rows.end())
    for (auto row = at + 1; row != rows.end(); ++row) {
      const auto values = paired(*at, *row);
      const auto one = film(values);
      // A row without a film name, such as a blank one, adds no line and isn't counted.
      if (!one) continue;
      auto line = fmt::format("{}. {}", field(values, {"position"}).value_or("-"), film_title(*one));
      if (const auto note = field(values, {"description"}))
        line += " \u2014 " + filing::doc::one_line(goodreads::html_to_text(*note));
      lines.push_back(std::move(line));
    }
  filing::doc::Doc document;
  // The blank line after the description keeps the numbered list from running into its last
  // paragraph.
  if (const auto description = field(details, {"description"}))
    document.body = goodreads::html_to_text(*description) + "\n\n";
  document.body += fmt::format("{}", fmt::join(lines, "\n"));
  document.front = {{"service", std::string(kService)},
                    {"list", title},
                    {"films", static_cast<std::uint64_t>(lines.size())},
                    {"tags", field(details, {"tags"}).value_or("")},
                    {"url", field(details, {"url"}).value_or("")}};
  document.title = title;
  return {title, std::move(document)};
}

// Reading stops at the first file that can't be read, while the drive is still untouched. A
// failure during the later writing returns at once, and documents already written stay.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  Reading reading{archive, report};
  // Every file is read before anything is written.
  auto diary = reading.records("diary.csv");
  if (!diary) return fail(diary.error());
  auto reviews = reading.records("reviews.csv");
  if (!reviews) return fail(reviews.error());
  auto ratings = reading.records("ratings.csv");
  if (!ratings) return fail(ratings.error());
  auto watched = reading.records("watched.csv");
  if (!watched) return fail(watched.error());
  auto watchlist = reading.records("watchlist.csv");
  if (!watchlist) return fail(watchlist.error());
  // `records` can't serve here: its `kept` test turns away entries in the "likes" folder, which is
  // just where this file has to be.
  auto likes = reading.rows([](std::string_view lower) {
    return filing::archive::file_name(lower) == "films.csv" && parent_of(lower) == "likes";
  });
  if (!likes) return fail(likes.error());
  std::map<std::string, filing::doc::Doc> lists;
  for (const auto& name : archive.matching([](std::string_view last) { return last.ends_with(".csv"); })) {
    if (parent_of(name) != "lists") continue;
    reading.found = true;
    auto text = archive.read_lines(name);
    if (!text) return fail(text.error());
    const auto file = filing::archive::file_name(name);
    // Cuts the four characters of ".csv", which the match above has ensured: "autumn.csv" gives
    // the stem "autumn".
    auto [title, document] = list_doc(*text, file.substr(0, file.size() - 4));
    lists.insert_or_assign(std::move(title), std::move(document));
  }
  // Checked before the account's folder is asked for, so a wrong archive leaves nothing behind on
  // the drive.
  if (!reading.found)
    return fail(error::Import{
        "this doesn't look like a Letterboxd export: pick the .zip from Settings \u2192 Data \u2192 Export your data"});

  const auto account = filing::account(target, username_in(archive));
  auto folder = filing::source_folder(drive, target.vault, "letterboxd", account);
  if (!folder) return fail(folder.error());

  // The ledger's name holds vault and account, which keeps the diaries of two accounts apart.
  ledger::Ledger days{fmt::format("letterboxd {} {} diary", target.vault, account)};
  for (const auto& row : *diary) {
    const auto one = film(row);
    if (!one) continue;
    // The day the film was watched is preferred; the row's "date" stands in when that cell is
    // blank.
    const auto written = field(row, {"watched date"}).value_or(one->date);
    const auto day = dates::read_fixed_day(filing::doc::strip(written), "%Y-%m-%d");
    // An entry whose day doesn't parse, or for which the calendar finds no local time, is left out
    // of the diary.
    if (!day || !calendar::from_local(*day, 0, 0, 0)) continue;
    auto line = film_title(*one);
    if (!one->rating.empty()) line += fmt::format(" \u00b7 rated {}/5", one->rating);
    if (is_yes(row, "rewatch")) line += " \u00b7 rewatch";
    if (const auto tags = field(row, {"tags"})) line += " \u00b7 tags: " + filing::doc::one_line(*tags);
    // An entry without an address gets a key from its day, name and year, such as
    // "2024-01-05|Heat|1995", so the same row makes the same key at the next import.
    auto key = !one->uri.empty() ? one->uri : fmt::format("{}|{}|{}", written, one->name, one->year);
    days.add_day(*day, std::move(key), std::move(line));
  }
  auto diary_folder = vpath::join(*folder, "diary");
  if (!diary_folder) return fail(diary_folder.error());
  if (auto written = std::move(days).write(drive, *diary_folder, "Diary", kService, report); !written)
    return fail(written.error());

  if (!reviews->empty()) {
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& row : *reviews) {
      const auto one = film(row);
      const auto review = field(row, {"review"});
      if (!one || !review) continue;
      const auto watched_on = field(row, {"watched date"}).value_or(one->date);
      std::vector<std::string> details{"watched " + watched_on};
      if (!one->rating.empty()) details.push_back(fmt::format("rated {}/5", one->rating));
      if (is_yes(row, "rewatch")) details.emplace_back("rewatch");
      auto heading = film_title(*one);
      // After an erase the search goes on from the same position, because the text behind it has
      // moved up by two.
      for (auto at = heading.find("**"); at != std::string::npos; at = heading.find("**", at)) heading.erase(at, 2);
      sections.emplace_back(watched_on, fmt::format("## {}\n\n{}\n\n{}\n\n", heading, fmt::join(details, " \u00b7 "),
                                                    goodreads::html_to_text(*review)));
    }
    // Dates compare as text, which puts "2024-01-05" before "2023-12-31", newest first. Equal
    // dates are ordered by the section's text, so the document doesn't depend on the order of the
    // rows.
    std::sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    filing::doc::Doc document;
    document.front = {{"service", std::string(kService)}, {"reviews", static_cast<std::uint64_t>(sections.size())}};
    document.title = "Letterboxd reviews";
    for (const auto& [_, section] : sections) document.body += section;
    auto path = vpath::join(*folder, "reviews.md");
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
  }

  // Newest first, then by name. A blank date is smaller than any other text, so undated films come
  // last.
  const auto by_date = [](const Film& a, const Film& b) { return a.date != b.date ? a.date > b.date : a.name < b.name; };
  const auto dated_line = [](const Film& one) {
    return one.date.empty() ? "- " + film_title(one) : fmt::format("- {} \u00b7 added {}", film_title(one), one.date);
  };
  // `rows` points into the results read above, which therefore have to outlive the table.
  struct FilmList {
    const std::vector<Row>* rows;
    std::string_view document, title;
    std::function<bool(const Film&, const Film&)> before;
    std::function<std::string(const Film&)> line;
  };
  const FilmList kLists[] = {
      {&*ratings, "ratings.md", "Letterboxd ratings",
       [](const Film& a, const Film& b) {
         // Ratings compare as numbers, highest first; an unreadable one counts as 0 and sinks to
         // the end. Equal ratings go by name.
         const auto x = rating_value(a.rating), y = rating_value(b.rating);
         return x != y ? x > y : a.name < b.name;
       },
       [](const Film& one) { return fmt::format("- {} \u00b7 rated {}/5", film_title(one), one.rating); }},
      {&*watched, "watched.md", "Films watched",
       [](const Film& a, const Film& b) {
         // Lower-casing both names keeps capitals from splitting the alphabet; films of the same
         // name go by year.
         const auto x = unicode::lower(a.name), y = unicode::lower(b.name);
         return x != y ? x < y : a.year < b.year;
       },
       [](const Film& one) { return "- " + film_title(one); }},
      {&*watchlist, "watchlist.md", "Letterboxd watchlist", by_date, dated_line},
      {&*likes, "likes.md", "Liked films", by_date, [](const Film& one) { return "- " + film_title(one); }},
  };
  for (const auto& list : kLists) {
    auto films = films_of(*list.rows);
    if (films.empty()) continue;
    // The stable sort leaves films that the rule can't tell apart in the order of their rows.
    std::stable_sort(films.begin(), films.end(), list.before);
    std::vector<std::string> lines;
    for (const auto& one : films) lines.push_back(list.line(one));
    auto path = vpath::join(*folder, list.document);
    if (!path) return fail(path.error());
    if (auto put = write_list(drive, *path, list.title, lines, report); !put) return fail(put.error());
  }

  if (!lists.empty()) {
    std::vector<std::string> titles;
    for (const auto& [title, _] : lists) titles.push_back(title);
    // Titles may turn into the same file name, so the stems are worked out for the whole set at
    // once before the first list is written.
    const auto stems = filing::doc::unique_stems(titles);
    auto lists_folder = vpath::join(*folder, "lists");
    if (!lists_folder) return fail(lists_folder.error());
    for (const auto& [title, document] : lists) {
      const auto stem = stems.find(title);
      auto path = filing::md_path(*lists_folder, stem != stems.end() ? stem->second : title);
      if (!path) return fail(path.error());
      if (auto put = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !put) return fail(put.error());
    }
  }
  return report;
}

}  // namespace pemrik_core::ingest::letterboxd
