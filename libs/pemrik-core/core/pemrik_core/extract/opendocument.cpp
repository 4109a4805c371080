/*
 * Turns an OpenDocument package into text by walking content.xml once and then styles.xml, the
 * second time for page headers and footers. Walk is a state machine: start and end keep depth
 * counters and the open table, cell and page, taking() decides from them whether characters count,
 * and target() picks the buffer they go to. A cell's text moves from the cell to the pending row,
 * then to the table's rows, and at the table's end into a section or the surrounding text. The
 * walk stops once the gathered size reaches kMaxDocument.
 */
#include "pemrik_core/extract/opendocument.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/package.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace pemrik_core::extract::opendoc {
namespace {

using office::Rows;

// Bounds the copies written for a repeated row or cell, since a few bytes of XML can claim
// millions of them.
constexpr std::uint64_t kRepeatCap = 1000;
constexpr std::uint64_t kSpaceCap = 100;

// The outermost open table. Tables inside it are counted in nested, and their rows and cells are
// ignored, so their paragraphs run into the outer cell's text.
struct Table {
  Rows rows;
  std::string name;
  // Cells of the current row as (column, index into contents): a repeated cell's text is
  // kept once; pending_bytes is what writing the row once would add.
  std::vector<std::pair<std::uint64_t, std::size_t>> pending;
  std::vector<std::string> contents;
  std::size_t pending_bytes = 0;
  std::uint64_t row_repeat = 1;
  std::uint64_t next_column = 0;
  std::uint64_t nested = 0;
};

// When value is set it replaces the text that was gathered from the cell's paragraphs.
struct Cell {
  std::string text;
  std::optional<std::string> value;
  std::uint64_t repeat = 1;
};

struct Page {
  std::string text;
  std::string notes;
  bool to_notes = false;
};

struct Walk {
  std::optional<Table> table;
  std::string main;
  std::vector<std::pair<std::string, std::string>> sections;
  std::size_t sections_size = 0;
  std::optional<Cell> cell;
  std::optional<Page> page;
  // These are depths rather than flags because the elements can nest: closing an inner paragraph
  // must not end the outer one. pages is a plain count that numbers the slides.
  std::uint64_t paragraph_depth = 0, skip_depth = 0, pages = 0, margin_depth = 0;
  bool spreadsheet = false;
  bool styles = false;

  void read(std::string_view xml);

  // The innermost open container wins: a cell before the page it is on, and a page before the main
  // text.
  std::string& target() {
    if (cell) return cell->text;
    if (page) return page->to_notes ? page->notes : page->text;
    return main;
  }
  // In styles mode text counts inside a header or footer alone, so other paragraphs in styles.xml
  // are left out.
  bool taking() const { return paragraph_depth > 0 && skip_depth == 0 && (!styles || margin_depth > 0); }
  // Everything gathered so far, the open table's rows included, for the size limit.
  std::size_t size() const { return main.size() + sections_size + (table ? table->rows.size() : 0); }
  void finish_section(std::string heading, std::string text) {
    sections_size += text.size();
    sections.emplace_back(std::move(heading), std::move(text));
  }

  void close_page() {
    const auto last = page->text.find_last_not_of(" \t\r\n\v\f");
    std::string text = last == std::string::npos ? std::string() : page->text.substr(0, last + 1);
    std::string_view notes = office::trim(page->notes);
    // notes is a view into page->notes, so it has to be copied into text before the page is reset.
    if (!notes.empty()) text += fmt::format("\n[Notes]\n{}", notes);
    page.reset();
    finish_section(fmt::format("Slide {}", pages), std::move(text));
  }

  // Queues the cell's content for each column it covers. A cell "x" at column 2 with repeat 3 is
  // stored once in contents, queued for columns 2, 3 and 4, and leaves next_column at 5.
  void close_cell() {
    Cell done = std::move(*cell);
    cell.reset();
    // The typed value comes first; the displayed text is the fallback when cell_value had nothing
    // to give.
    std::string content = done.value ? *done.value : std::string(office::trim(done.text));
    if (!content.empty()) {
      std::uint64_t copies = std::min(done.repeat, kRepeatCap);
      table->contents.push_back(std::move(content));
      const std::size_t index = table->contents.size() - 1;
      const std::size_t length = table->contents.back().size() + 1;
      for (std::uint64_t i = 0; i < copies && table->pending_bytes < kMaxDocument; ++i) {
        table->pending.emplace_back(table->next_column + i, index);
        table->pending_bytes += length;
      }
    }
    // The column moves on by the full repeat, even when the cell is empty or its copies were
    // capped, so later cells keep their true column. The sum stops at UINT64_MAX instead of
    // wrapping.
    table->next_column = done.repeat > UINT64_MAX - table->next_column ? UINT64_MAX : table->next_column + done.repeat;
  }

  // Writes the pending row, repeated; stops early once the walk's limit is reached.
  void write_row() {
    std::uint64_t copies = std::min(table->row_repeat, kRepeatCap);
    for (std::uint64_t i = 0; i < copies; ++i) {
      for (const auto& [column, index] : table->pending) table->rows.cell(column, table->contents[index]);
      table->rows.end_row();
      if (size() + table->rows.size() >= kMaxDocument) break;
    }
  }

  void clear_row() {
    table->pending.clear();
    table->contents.clear();
    table->pending_bytes = 0;
  }

  // Spreadsheet tables become sections of their own; a table in a text document or on a slide is
  // written in place through target(). That works because close_cell has already reset the cell,
  // so the rows go to the page or the main text.
  void close_table() {
    Table done = std::move(*table);
    table.reset();
    std::string rows = std::move(done.rows).finish();
    if (spreadsheet) {
      finish_section(fmt::format("Sheet: {}", office::one_line(done.name)), std::move(rows));
    } else {
      std::string& into = target();
      into += rows;
      into += '\n';
    }
  }

  void start(std::string_view name, const xml::Element& element);
  void end(std::string_view name);
};

void Walk::start(std::string_view name, const xml::Element& element) {
  // While skipping, each start adds one and each end takes one off, so the skip ends exactly at
  // the end of the element that began it, whatever lies inside.
  if (skip_depth > 0) {
    ++skip_depth;
    return;
  }
  if (name == "p" || name == "h") {
    ++paragraph_depth;
  } else if (name == "s") {
    if (taking()) {
      // Without a usable count the element stands for one space; a count of 500 gives 100.
      std::uint64_t n = 1;
      if (auto c = xml::attr(element, "c"))
        if (auto parsed = office::parse_unsigned(*c)) n = *parsed;
      target().append(static_cast<std::size_t>(std::min(n, kSpaceCap)), ' ');
    }
  } else if (name == "tab") {
    if (taking()) target() += '\t';
  } else if (name == "line-break") {
    if (taking()) target() += '\n';
  } else if (name == "forms" || name == "scripts" || name == "note-citation" || name == "tracked-changes") {
    skip_depth = 1;
  } else if (name == "page") {
    if (!styles) {
      ++pages;
      page.emplace();
    }
  } else if (name == "notes") {
    if (page) page->to_notes = true;
  } else if (name == "spreadsheet") {
    spreadsheet = true;
  } else if (name == "header" || name == "footer" || name == "header-left" || name == "footer-left" ||
             name == "header-first" || name == "footer-first") {
    ++margin_depth;
  } else if (name == "table") {
    // Only the outermost table gets a Table; end() undoes the nested count before it closes that
    // one.
    if (!table) {
      table.emplace();
      table->name = xml::attr(element, "name").value_or("");
    } else {
      ++table->nested;
    }
  } else if (name == "table-row") {
    if (table && table->nested == 0) {
      clear_row();
      table->next_column = 0;
      table->row_repeat = repeat(element, "number-rows-repeated");
    }
  } else if (name == "table-cell" || name == "covered-table-cell") {
    // Covered cells, hidden under a merged neighbour, are handled like others so that the columns
    // after them stay aligned.
    if (table && table->nested == 0) {
      cell.emplace();
      cell->value = cell_value(element);
      cell->repeat = repeat(element, "number-columns-repeated");
    }
  }
}

void Walk::end(std::string_view name) {
  if (skip_depth > 0) {
    --skip_depth;
    return;
  }
  if (name == "p" || name == "h") {
    if (paragraph_depth > 0) {
      --paragraph_depth;
      // Paragraphs in a cell are joined by a space, because a line feed would break the row. In
      // styles mode nothing is added outside headers and footers, or skipped paragraphs would
      // leave blank lines.
      if (!(styles && margin_depth == 0)) target() += cell ? ' ' : '\n';
    }
  } else if (name == "page") {
    if (page) close_page();
  } else if (name == "notes") {
    if (page) page->to_notes = false;
  } else if (name == "header" || name == "footer" || name == "header-left" || name == "footer-left" ||
             name == "header-first" || name == "footer-first") {
    if (margin_depth > 0) --margin_depth;
  } else if (name == "table") {
    if (table) {
      if (table->nested == 0) close_table();
      else --table->nested;
    }
  } else if (name == "table-row") {
    // A row without content is dropped together with its repeats, so the long runs of empty rows
    // that end many sheets produce nothing.
    if (table && table->nested == 0 && !table->pending.empty()) {
      write_row();
      clear_row();
    }
  } else if (name == "table-cell" || name == "covered-table-cell") {
    if (table && table->nested == 0 && cell) close_cell();
  }
}

void Walk::read(std::string_view text) {
  xml::Reader reader(text);
  for (;;) {
    // Checked before each event, so one long text may still carry the total past the limit.
    if (size() >= kMaxDocument) break;
    xml::Event event = reader.next();
    if (event == xml::Event::Done) break;
    switch (event) {
      case xml::Event::Start:
        start(reader.name(), reader.element());
        break;
      case xml::Event::End:
        end(reader.name());
        break;
      case xml::Event::Text:
        if (taking()) {
          std::string& into = target();
          // Line breaks in the XML source are mere white space; real ones arrive as line-break
          // elements or paragraph ends.
          for (char c : reader.text()) into += (c == '\n' || c == '\r') ? ' ' : c;
        }
        break;
      case xml::Event::Reference:
        if (taking()) office::push_reference(target(), reader.name());
        break;
      default:
        break;
    }
  }
}

// Accepts the text only if the whole of it is a number, so "12abc" gives nothing. The plus sign is
// removed first because from_chars does not take one.
std::optional<double> decimal(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view value = office::trim(*text);
  if (!value.empty() && value[0] == '+') value.remove_prefix(1);
  double x = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), x);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return x;
}

// An ISO 8601 duration without days: PT{h}H{m}M{s}[.fraction]S.
std::optional<std::string> duration(std::string_view text) {
  if (!text.starts_with("PT")) return std::nullopt;
  text.remove_prefix(2);
  // Takes the number before the unit and cuts both off text, so the calls must follow the order of
  // the units in the duration.
  auto part = [&](char unit) -> std::optional<std::uint64_t> {
    auto at = text.find(unit);
    if (at == std::string_view::npos) return std::nullopt;
    auto value = office::parse_unsigned(text.substr(0, at));
    text.remove_prefix(at + 1);
    return value;
  };
  auto hours = part('H');
  auto minutes = part('M');
  if (!hours || !minutes) return std::nullopt;
  auto s = text.find('S');
  if (s == std::string_view::npos || s == 0) return std::nullopt;
  std::string_view seconds_text = text.substr(0, s);
  std::string_view rest = text.substr(s);
  if (rest.find_first_not_of('S') != std::string_view::npos) return std::nullopt;
  auto dot = seconds_text.find('.');
  std::string_view whole = seconds_text.substr(0, dot);
  if (dot != std::string_view::npos) {
    // The fraction must be digits but is not shown: PT02H05M09.5S gives "02:05:09", and
    // PT02H05M00S gives "02:05".
    std::string_view fraction = seconds_text.substr(dot + 1);
    if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  auto seconds = office::parse_unsigned(whole);
  if (!seconds) return std::nullopt;
  std::string out = fmt::format("{:02}:{:02}", *hours, *minutes);
  if (*seconds != 0) out += fmt::format(":{:02}", *seconds);
  return out;
}

}  // namespace

// A missing, malformed or zero count becomes 1. There is no upper bound here; the places that make
// copies apply kRepeatCap.
std::uint64_t repeat(const xml::Element& element, std::string_view attribute) {
  auto text = xml::attr(element, attribute);
  if (!text) return 1;
  auto value = office::parse_unsigned(office::trim(*text));
  if (!value || *value < 2) return 1;
  return *value;
}

// An empty result, as for strings and unknown types, makes close_cell use the cell's displayed
// text.
std::optional<std::string> cell_value(const xml::Element& element) {
  auto type = xml::attr(element, "value-type");
  if (!type) return std::nullopt;
  if (*type == "float" || *type == "currency") {
    if (auto x = decimal(xml::attr(element, "value"))) return office::number(*x);
    return std::nullopt;
  }
  if (*type == "percentage") {
    if (auto x = decimal(xml::attr(element, "value"))) return office::number(*x * 100) + "%";
    return std::nullopt;
  }
  if (*type == "date") {
    auto value = xml::attr(element, "date-value");
    if (!value) return std::nullopt;
    std::string text = *value;
    // 2024-03-05T14:30:00 becomes "2024-03-05 14:30", and a midnight time is dropped altogether,
    // leaving "2024-03-05".
    for (char& c : text)
      if (c == 'T') c = ' ';
    if (text.ends_with(" 00:00:00")) text.resize(text.size() - 9);
    if (text.ends_with(":00") && text.size() - 3 > 10) text.resize(text.size() - 3);
    return text;
  }
  if (*type == "time") {
    auto value = xml::attr(element, "time-value");
    if (!value) return std::nullopt;
    return duration(*value);
  }
  if (*type == "boolean") {
    auto value = xml::attr(element, "boolean-value");
    if (!value) return std::nullopt;
    return *value == "true" ? "TRUE" : "FALSE";
  }
  return std::nullopt;
}

Text text(std::string_view bytes) {
  auto package = office::Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  auto manifest = package->part("META-INF/manifest.xml");
  if (!manifest) return std::unexpected(manifest.error());
  // Encrypted parts are declared in the manifest, so this test comes before content.xml is read. A
  // package without a manifest goes on.
  if (*manifest && (*manifest)->find("encryption-data") != std::string::npos)
    return std::unexpected(std::string("it's protected with a password"));
  auto content = package->part("content.xml");
  if (!content) return std::unexpected(content.error());
  if (!*content) return std::unexpected(std::string("not an OpenDocument file"));

  std::string out;
  {
    Walk walk;
    walk.read(**content);
    office::add_section(out, std::nullopt, walk.main);
    for (const auto& [heading, section] : walk.sections) office::add_section(out, heading, section);
  }
  auto styles = package->part("styles.xml");
  if (!styles) return std::unexpected(styles.error());
  // styles.xml is optional: without it the text simply has no header and footer section.
  if (*styles) {
    Walk walk;
    walk.styles = true;
    walk.read(**styles);
    office::add_section(out, "Headers and footers", walk.main);
  }
  return out;
}

}  // namespace pemrik_core::extract::opendoc
