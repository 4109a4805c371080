/*
 * Collects the rows of one kind of CSV file from an opened export and picks cell values out of
 * them. read transforms each entry, then looks for the header row; where there is none, the entry
 * is either skipped as another service's or told in the report. field then works on one returned
 * row.
 */
#include "pemrik_core/ingest/read/export_csv.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace pemrik_core::ingest::export_csv {

Result<std::vector<Row>> read(filing::archive::Archive& archive, const Kind& kind, std::string_view service, bool& found,
                              filing::Report& report) {
  // found is set to true below but never cleared, so it keeps the caller's starting value when no
  // entry counts.
  std::vector<Row> rows;
  for (const auto& name : archive.matching(kind.test)) {
    auto text = archive.read_lines(name);
    if (!text) return fail(text.error());
    if (kind.transform) *text = kind.transform(*text);
    auto table = filing::doc::csv_table(*text, kind.header);
    if (!table) {
      // Another service's file of the same name (Reddit's messages.csv in a LinkedIn pick)
      // does not make the pick an export of this one; a file of ours with renamed columns does.
      const bool theirs = std::any_of(kind.others.begin(), kind.others.end(),
                                      [&](std::string_view other) { return filing::doc::csv_table(*text, other).has_value(); });
      if (theirs) continue;
      found = true;
      // A blank file still sets found but adds no info line.
      if (!filing::doc::strip(*text).empty())
        report.info.push_back(
            fmt::format("{}: its column names aren't the ones {} writes, so nothing was read", name, service));
      continue;
    }
    found = true;
    for (auto& row : *table) rows.push_back(std::move(row));
  }
  return rows;
}

// Row keys are lower-cased, so columns must be too; their order is the order of preference.
std::optional<std::string> field(const Row& row, std::initializer_list<std::string_view> columns) {
  for (const auto column : columns) {
    const auto it = row.find(std::string(column));
    if (it == row.end()) continue;
    const auto value = filing::doc::strip(it->second);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace pemrik_core::ingest::export_csv
