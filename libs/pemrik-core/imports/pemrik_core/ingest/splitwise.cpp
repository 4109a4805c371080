/*
 * Reads the CSV files of a picked archive into groups, then files each group's expenses in a month
 * ledger and its balance rows, where it has some, in a separate document. read_group and
 * group_name do the parsing without touching the drive, line words an expense, and import ties
 * them together. The files are read before the source folder is asked for, so one that can't be
 * read stops the import with nothing written. The wording made by line is also part of an
 * expense's ledger key, so changing it gives the same expense a different key on the next import.
 */
#include "pemrik_core/ingest/splitwise.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace pemrik_core::ingest::splitwise {
namespace {

// The words a settle-up's category is written with, in Splitwise's languages.
constexpr std::string_view kSettleUp[] = {
    "pago", "payment", "zahlung", "paiement", "betaling", "pagamento", "p\u0142atno\u015b\u0107"};

// Checks the shape alone, not a list of real codes: "EUR" and "eur" pass, "EURO" fails on length,
// and the euro sign, three bytes in UTF-8, fails the letter test.
bool is_currency(std::string_view text) {
  return text.size() == 3 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Rows may be shorter than the header, so a column past the end reads as an empty cell instead of
// running off the vector.
std::string cell(const std::vector<std::string>& row, std::size_t at) {
  return at < row.size() ? std::string(unicode::trim(row[at])) : std::string();
}

// Two decimals with a minus for money owed and no plus otherwise; never "-0.00".
std::string plain(double amount) {
  auto text = fmt::format("{:.2f}", amount);
  if (text == "-0.00") text = "0.00";
  return text;
}

}  // namespace

// The endings come off from the right, in the order they were put on: ".csv", then "_export", then
// the day. A name with nothing left becomes "Group", so the folder made from it has a name.
std::string group_name(std::string_view file_name) {
  std::string_view name = file_name;
  if (name.ends_with(".csv")) name.remove_suffix(4);
  if (name.ends_with("_export")) name.remove_suffix(7);
  // The last part is cut off only when it reads as a day, so "Summer_trip_export.csv" keeps both
  // words and becomes "Summer trip".
  if (const auto last = name.rfind('_'); last != std::string_view::npos)
    if (dates::read_fixed_day(name.substr(last + 1), "%Y-%m-%d")) name = name.substr(0, last);
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  out = std::string(unicode::trim(out));
  return out.empty() ? std::string("Group") : out;
}

std::optional<Group> read_group(const std::vector<std::vector<std::string>>& rows, std::string_view file_name) {
  // Columns 0 to 4 are date, description, category, cost and currency, and the members begin at 5,
  // so a header of five columns or fewer names nobody.
  if (rows.size() < 2 || rows.front().size() <= 5) return std::nullopt;
  Group group;
  for (std::size_t i = 5; i < rows.front().size(); ++i) group.members.push_back(cell(rows.front(), i));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (std::all_of(row.begin(), row.end(), [](const std::string& c) { return unicode::trim(c).empty(); })) continue;
    const auto date = dates::read_fixed_day(cell(row, 0), "%Y-%m-%d");
    const auto currency = cell(row, 4);
    // Expenses and balance rows both carry a date and a currency; a row lacking either is passed
    // over without failing the file.
    if (!date || row.size() < 5 || !is_currency(currency)) continue;
    // A cell that doesn't read as an amount adds no pair, so the shares can be fewer than the
    // members. The name is stored beside the amount for that reason; positions don't match
    // group.members.
    Shares shares;
    for (std::size_t m = 0; m < group.members.size(); ++m)
      if (const auto share = money::parse_amount(cell(row, 5 + m))) shares.emplace_back(group.members[m], share->first);
    const auto category = cell(row, 2);
    const auto cost_text = cell(row, 3);
    // With both category and cost empty the row states balances. A later one in the same currency
    // replaces the earlier, while a row with a category but no readable cost is dropped further
    // down.
    if (category.empty() && cost_text.empty()) {
      group.balances[currency] = std::move(shares);
      continue;
    }
    const auto cost = money::parse_amount(cost_text);
    if (!cost) continue;
    group.expenses.push_back({*date, cell(row, 1), category, cost->first, currency, std::move(shares)});
  }
  if (group.expenses.empty() && group.balances.empty()) return std::nullopt;
  group.name = group_name(file_name);
  return group;
}

std::string line(const Expense& expense) {
  auto what = filing::doc::one_line(expense.description);
  // An asterisk in the description would end the bold text early.
  std::erase(what, '*');
  auto out = fmt::format("**{}** \u00b7 {} {}", what, plain(expense.cost), expense.currency);
  if (!expense.category.empty()) {
    const auto lowered = unicode::lower(expense.category);
    const bool settles = std::find(std::begin(kSettleUp), std::end(kSettleUp), lowered) != std::end(kSettleUp);
    out += " \u00b7 " + (settles ? std::string("settle-up") : filing::doc::one_line(expense.category));
  }
  // Amounts under half a cent would show as zero, so a member with no part in the expense is left
  // off the line.
  for (const auto& [member, share] : expense.shares)
    if (std::fabs(share) >= 0.005)
      out += fmt::format(" \u00b7 {} {}", filing::doc::one_line(member), money::amount_text(share));
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<Group> groups;
  for (const auto& name : money::csv_files(picked)) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    if (auto group = read_group(filing::doc::csv_rows(*text), filing::archive::file_name(name))) groups.push_back(std::move(*group));
  }
  if (groups.empty())
    return fail(error::Import{
        "this doesn't look like a Splitwise export: pick the \u2026_export.csv from a group's Export as spreadsheet"});

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "splitwise", account);
  if (!folder) return fail(folder.error());
  filing::Report report;
  for (const auto& group : groups) {
    auto into = join(*folder, naming::sanitize(group.name, 120));
    if (!into) return fail(into.error());
    ledger::Ledger book;
    // The ledger's name holds vault, account and group, which keeps the books of different groups
    // and accounts apart.
    book.name = fmt::format("splitwise {} {} {}", target.vault, account, group.name);
    // Identical expenses on one day stay apart by how often their text came before.
    std::map<std::string, std::uint64_t> seen;
    for (const auto& expense : group.expenses) {
      const auto parts = date_parts(expense.date);
      auto text = line(expense);
      auto key = fmt::format("{}-{}-{}|{}|{}|{}", parts[0], parts[1], parts[2], money::shortest(expense.cost),
                             expense.currency, text);
      // The count is taken under the key without its number: two equal coffees on one day end in
      // "#1" and "#2", and importing the same rows again gives the same two keys.
      key += fmt::format("#{}", ++seen[key]);
      book.add_day(expense.date, std::move(key), std::move(text));
    }
    if (auto written =
            std::move(book).write(drive, *into, fmt::format("Splitwise \u2014 {}", group.name), "Splitwise", report);
        !written)
      return fail(written.error());
    // The ledger is already written here; a group without balance rows just gets no balances
    // document.
    if (group.balances.empty()) continue;

    filing::doc::Doc balances;
    balances.front = {{"service", "splitwise"}, {"group", group.name}};
    balances.title = fmt::format("{} \u2014 balances", group.name);
    balances.body = "What each person is owed (+) or owes (\u2212), as of the export.\n";
    for (const auto& [currency, shares] : group.balances) {
      balances.body += fmt::format("\n## {}\n\n", currency);
      for (const auto& [member, amount] : shares)
        balances.body += fmt::format("- **{}** {} {}\n", filing::doc::one_line(member), money::amount_text(amount), currency);
    }
    auto path = filing::md_path(*into, "Balances");
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, balances, std::nullopt, report); !put) return fail(put.error());
  }
  return report;
}

}  // namespace pemrik_core::ingest::splitwise
