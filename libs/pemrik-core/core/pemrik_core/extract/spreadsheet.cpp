/*
 * Reads a workbook in the order its parts depend on each other: relationships locate the shared
 * strings and the styles, the workbook part gives sheet names and the date system, and only then
 * are the worksheets read. Cells refer to strings and styles by index, so both tables must be
 * complete before the first sheet. Each sheet is streamed as XML events into one cell at a time,
 * whose text goes into a row table and then into a section of the output. A part that exists but
 * cannot be read fails the whole document, while an absent one is passed over.
 */
#include "pemrik_core/extract/spreadsheet.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/number_format.hpp"
#include "pemrik_core/extract/package.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace pemrik_core::extract::office {
namespace {

// Collects the strings in file order, as cells name them by position; an empty string therefore
// keeps its place. A string split into formatted runs is joined, so <t>Re</t><t>port</t> inside
// one <si> gives "Report".
std::vector<std::string> shared_strings(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool in_text = false;
  // Depth inside phonetic runs, whose <t> holds a reading aid and would otherwise be mixed into
  // the string.
  std::size_t phonetic = 0;
  std::size_t total = 0;
  xml::Reader reader(text);
  for (xml::Event event; (event = reader.next()) != xml::Event::Done;) {
    switch (event) {
      case xml::Event::Start:
        if (reader.name() == "si") current.clear();
        else if (reader.name() == "t") in_text = true;
        else if (reader.name() == "rPh") ++phonetic;
        break;
      case xml::Event::End:
        if (reader.name() == "si") {
          // Counted with each string's own overhead, so that a part of millions of empty
          // strings stays bounded too.
          total += current.size() + sizeof(std::string);
          // Strings past this point are missing from the table, and cell_text gives no stored text
          // for an index beyond its end.
          if (total > 4 * kMaxDocument) return out;
          out.push_back(current);
        } else if (reader.name() == "t") {
          in_text = false;
        } else if (reader.name() == "rPh" && phonetic > 0) {
          --phonetic;
        }
        break;
      case xml::Event::Text:
      case xml::Event::CData:
        if (in_text && phonetic == 0) current.append(reader.text());
        break;
      case xml::Event::Reference:
        if (in_text && phonetic == 0) push_reference(current, reader.name());
        break;
      default:
        break;
    }
  }
  return out;
}

// Accepts a number only when it fills the whole text: "1.5e3" gives 1500, "12abc" gives nothing.
std::optional<double> parse_double(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // std::from_chars does not accept a leading plus sign.
  if (text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What one <c> element has gathered so far; it becomes text only at the end tag, because the type
// decides which of the fields is shown.
struct Cell {
  std::string type;
  std::string value;
  std::string formula;
  std::string inline_text;
  std::uint64_t column = 0;
  std::uint64_t style = 0;
};

std::string cell_text(const Cell& cell, const std::vector<std::string>& strings, const Styles& styles,
                      bool date1904) {
  std::string text;
  if (cell.type == "inlineStr") {
    text = cell.inline_text;
  } else if (cell.type == "s") {
    auto index = parse_unsigned(trim(cell.value));
    // An index that is malformed or out of range leaves the text empty, so the formula below can
    // still stand in.
    if (index && *index < strings.size()) text = strings[*index];
  } else if (cell.type == "b") {
    std::string_view value = trim(cell.value);
    text = value == "0" ? "FALSE" : value == "1" ? "TRUE" : std::string(value);
  } else if (cell.type == "d" || cell.type == "e" || cell.type == "str") {
    text = cell.value;
  } else {
    // Numbers, including cells without a type, go through their style's format; a value that does
    // not parse is shown as stored.
    std::string_view value = trim(cell.value);
    if (!value.empty()) {
      auto x = parse_double(value);
      text = x ? shown_text(styles.at(cell.style), *x, date1904) : cell.value;
    }
  }
  // Reached with nothing to show, as when a formula was saved without its result: SUM(A1:A3)
  // appears as "=SUM(A1:A3)".
  if (text.empty()) {
    std::string_view formula = trim(cell.formula);
    if (!formula.empty()) text = fmt::format("={}", formula);
  }
  return text;
}

// One worksheet into `out`, under its heading, stopping before the output reaches the limit.
void read_sheet(std::string_view text, const std::string& name, const std::vector<std::string>& strings,
                const Styles& styles, bool date1904, std::string& out) {
  // Room left in the document; at zero no row is read and the section has no rows.
  const std::size_t budget = out.size() >= kMaxDocument ? 0 : kMaxDocument - out.size();
  Rows rows;
  // Where a cell without a usable reference goes: one past the previous cell, or 0 at the start of
  // a row. After a cell at D2 (column 3) this is 4.
  std::uint64_t column = 0;
  std::optional<Cell> cell;
  // The field that character data belongs to at the moment; text outside <v>, <f> and an inline
  // <t> is dropped.
  enum class Into { Nothing, Value, Formula, Inline } into = Into::Nothing;
  bool in_inline = false;
  std::size_t phonetic = 0;
  xml::Reader reader(text);
  for (;;) {
    if (rows.size() >= budget) break;
    xml::Event event = reader.next();
    if (event == xml::Event::Done) break;
    switch (event) {
      case xml::Event::Start: {
        std::string_view local = reader.name();
        if (local == "row") {
          // Ends a row left open by a missing end tag, so that two rows cannot merge.
          rows.end_row();
          column = 0;
        } else if (local == "c") {
          cell.emplace();
          const auto& element = reader.element();
          cell->column = column;
          // The reference wins over the running position, as files may leave out empty cells and
          // the columns must still line up.
          if (auto reference = xml::attr(element, "r"))
            if (auto from_reference = reference_column(*reference)) cell->column = *from_reference;
          cell->type = xml::attr(element, "t").value_or("");
          if (auto style = xml::attr(element, "s")) cell->style = parse_unsigned(trim(*style)).value_or(0);
        } else if (local == "v") {
          into = Into::Value;
        } else if (local == "f") {
          into = Into::Formula;
        } else if (local == "is") {
          in_inline = true;
        } else if (local == "t" && in_inline) {
          into = Into::Inline;
        } else if (local == "rPh") {
          ++phonetic;
        }
        break;
      }
      case xml::Event::End: {
        std::string_view local = reader.name();
        if (local == "row") {
          rows.end_row();
        } else if (local == "v" || local == "f" || local == "t") {
          into = Into::Nothing;
        } else if (local == "is") {
          in_inline = false;
        } else if (local == "rPh") {
          if (phonetic > 0) --phonetic;
        } else if (local == "c" && cell) {
          rows.cell(cell->column, cell_text(*cell, strings, styles, date1904));
          column = cell->column == UINT64_MAX ? cell->column : cell->column + 1;
          cell.reset();
        }
        break;
      }
      case xml::Event::Text:
      case xml::Event::Reference: {
        if (!cell || into == Into::Nothing) break;
        std::string* target = into == Into::Value ? &cell->value : into == Into::Formula ? &cell->formula : &cell->inline_text;
        if (into == Into::Inline && phonetic > 0) break;
        // Appended rather than assigned, because a reference such as &amp; arrives as its own
        // event and splits the surrounding text.
        if (event == xml::Event::Text) target->append(reader.text());
        else push_reference(*target, reader.name());
        break;
      }
      default:
        break;
    }
  }
  add_section(out, fmt::format("Sheet: {}", one_line(name)), std::move(rows).finish());
}

}  // namespace

// Reads the letters as a base-26 number with digits 1 to 26, then subtracts one: for "BC12", B
// gives 2, C gives 2 * 26 + 3 = 55, and the result is 54. Lower case counts the same, and what
// follows the letters is not checked.
std::optional<std::uint64_t> reference_column(std::string_view reference) {
  std::size_t letters = 0;
  std::uint64_t value = 0;
  while (letters < reference.size()) {
    char c = reference[letters];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    value = value * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    ++letters;
    // A fourth letter rejects the reference, which also keeps the value far from overflow.
    if (letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return value - 1;
}

Text sheets(std::string_view bytes) {
  auto package = Package::open(bytes);
  if (!package) return std::unexpected(package.error());
  auto relationships = package->relationships("xl/workbook.xml");
  // The first relationship of the kind decides where the part is; the usual member name serves
  // when there is none.
  auto target_of = [&](std::string_view kind, std::string_view fallback) {
    for (const auto& relationship : relationships)
      if (relationship.kind == kind) return relationship.target;
    return std::string(fallback);
  };

  std::vector<std::string> strings;
  auto strings_part = package->part(target_of("sharedStrings", "xl/sharedStrings.xml"));
  if (!strings_part) return std::unexpected(strings_part.error());
  if (*strings_part) strings = shared_strings(**strings_part);

  Styles styles;
  auto styles_part = package->part(target_of("styles", "xl/styles.xml"));
  if (!styles_part) return std::unexpected(styles_part.error());
  if (*styles_part) styles = Styles::read(**styles_part);

  bool date1904 = false;
  std::vector<std::pair<std::string, std::string>> listed;
  auto workbook = package->part("xl/workbook.xml");
  if (!workbook) return std::unexpected(workbook.error());
  if (*workbook) {
    xml::each_element(**workbook, [&](std::string_view local, const xml::Element& element) {
      if (local == "workbookPr") {
        auto flag = xml::attr(element, "date1904");
        // Selects the 1904 date system, in which the same serial number means a later day than in
        // the default one; without the attribute it stays off.
        date1904 = flag && (*flag == "true" || *flag == "1");
      } else if (local == "sheet") {
        auto name = xml::attr(element, "name");
        auto id = xml::attr(element, "id");
        if (name && id) listed.emplace_back(std::move(*name), std::move(*id));
      }
    });
  }

  std::vector<std::pair<std::string, std::string>> to_read;  // (name, member)
  for (const auto& [name, id] : listed) {
    for (const auto& relationship : relationships) {
      // Matching the kind as well as the id leaves out sheets that are not worksheets, such as
      // chart sheets.
      if (relationship.id == id && relationship.kind == "worksheet") {
        to_read.emplace_back(name, relationship.target);
        break;
      }
    }
  }
  // With no usable list in the workbook, the worksheet members are taken in number order and named
  // by position, so a lone sheet3.xml is called "Sheet1".
  if (to_read.empty()) {
    std::size_t position = 0;
    for (auto& member : package->numbered("xl/worksheets/", "sheet"))
      to_read.emplace_back(fmt::format("Sheet{}", ++position), std::move(member));
  }

  std::string out;
  for (const auto& [name, member] : to_read) {
    auto part = package->part(member);
    if (!part) return std::unexpected(part.error());
    // Nothing comes back for an absent member or once the package's read budget is spent; the
    // sheet is then left out, heading included.
    if (!*part) continue;
    read_sheet(**part, name, strings, styles, date1904, out);
    if (out.size() >= kMaxDocument) break;
  }
  return out;
}

}  // namespace pemrik_core::extract::office
