/*
 * Decides how a workbook's numeric cells are displayed and renders their values. Styles::read goes
 * through the styles part once, gathering number format codes by id and the format id of each cell
 * style, then gives each style a display kind: from the workbook's own code if it has one for that
 * id, otherwise from the built-in id. The kind found by style index then goes to shown_text with
 * the cell's value.
 */
#include "pemrik_core/extract/number_format.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/layout.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace pemrik_core::extract::office {
namespace {

// The range check has to come before the cast: without it 4294967305 would wrap to 9 and count as
// a percentage.
std::optional<std::uint32_t> format_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = parse_unsigned(trim(*text));
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

// Consulted by Styles::read when the workbook gives no code for the id; an id not listed here is
// shown plainly.
Shown shown_by_builtin(std::uint32_t id) {
  if (id == 9 || id == 10) return Shown::Percent;
  if (id >= 14 && id <= 17) return Shown::Date;
  if (id >= 18 && id <= 21) return Shown::Time;
  if (id == 22) return Shown::DateTime;
  if ((id >= 27 && id <= 31) || id == 34 || id == 35 || id == 36 || (id >= 50 && id <= 58)) return Shown::Date;
  if (id == 32 || id == 33 || id == 45 || id == 46 || id == 47) return Shown::Time;
  return Shown::Plain;
}

Styles Styles::read(std::string_view text) {
  std::vector<std::uint32_t> ids;
  std::unordered_map<std::uint32_t, std::string> codes;  // the first code of each id
  bool in_cell_formats = false;
  xml::Reader reader(text);
  for (xml::Event event; (event = reader.next()) != xml::Event::Done;) {
    if (event == xml::Event::Start) {
      std::string_view name = reader.name();
      if (name == "numFmt") {
        auto id = format_id(xml::attr(reader.element(), "numFmtId"));
        auto code = xml::attr(reader.element(), "formatCode");
        if (id && code) codes.try_emplace(*id, std::move(*code));
      } else if (name == "cellXfs") {
        in_cell_formats = true;
      } else if (name == "xf" && in_cell_formats) {
        // A missing or malformed id still takes a slot, as 0, so that the styles after it keep
        // their index.
        ids.push_back(format_id(xml::attr(reader.element(), "numFmtId")).value_or(0));
      }
    } else if (event == xml::Event::End && reader.name() == "cellXfs") {
      in_cell_formats = false;
    }
  }
  Styles styles;
  styles.kinds.reserve(ids.size());
  // Ids are resolved after the walk, so a code counts wherever it stands in the part.
  for (auto id : ids) {
    auto code = codes.find(id);
    styles.kinds.push_back(code != codes.end() ? shown_by_code(code->second) : shown_by_builtin(id));
  }
  return styles;
}

// Strips literals and bracketed parts from the first section, then judges by the letters left:
// "[Red]0.0%" leaves "0.0%", a percentage, while "[h]:mm" leaves "h:mm", a time.
Shown shown_by_code(std::string_view code) {
  code = code.substr(0, code.find(';'));
  std::string cleaned;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto close = code.find('"', i + 1);
      i = close == std::string_view::npos ? code.size() : close;
    } else if (c == '*' || c == '\\' || c == '_') {
      ++i;
    } else if (c == '[') {
      auto close = code.find(']', i + 1);
      std::string_view inside = code.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      i = close == std::string_view::npos ? code.size() : close;
      bool elapsed = !inside.empty();
      for (char x : inside)
        if (x != 'h' && x != 'H' && x != 'm' && x != 'M' && x != 's' && x != 'S') elapsed = false;
      if (elapsed) cleaned.append(inside);
    } else {
      cleaned += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  auto has = [&](char c) { return cleaned.find(c) != std::string::npos; };
  bool timeish = has('h') || has('s');
  if (has('y') || has('d')) return timeish ? Shown::DateTime : Shown::Date;
  // An m is a month or a minute depending on its company: "mmm" alone is a date, "mm:ss" a time.
  if (has('m')) return timeish ? Shown::Time : Shown::Date;
  if (timeish) return Shown::Time;
  if (has('%')) return Shown::Percent;
  return Shown::Plain;
}

std::string shown_text(Shown kind, double x, bool date1904) {
  switch (kind) {
    case Shown::Plain:
      return number(x);
    case Shown::Percent:
      return number(x * 100) + "%";
    case Shown::Time:
      return clock(x);
    case Shown::Date:
    case Shown::DateTime: {
      // The negated form also sends NaN, which fails both comparisons, to the plain number.
      if (!(x >= 1 && x < 2'958'466)) return number(x);
      // Excel's 1900 system counts a 29 February 1900 that never existed, so the base moves back a
      // day from 61 on: 59 gives 1900-02-28 and 61 gives 1900-03-01.
      std::int64_t start = date1904 ? calendar::days_from_civil(1904, 1, 1)
                                    : (x < 61 ? calendar::days_from_civil(1899, 12, 31) : calendar::days_from_civil(1899, 12, 30));
      double whole = std::trunc(x);
      std::string text = calendar::civil_date(start + static_cast<std::int64_t>(whole));
      if (kind == Shown::DateTime) text += " " + clock(x - whole);
      return text;
    }
  }
  return number(x);
}

}  // namespace pemrik_core::extract::office
