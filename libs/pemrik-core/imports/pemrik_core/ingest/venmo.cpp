/*
 * Turns the CSV statements of a pick into transactions and files them as one ledger. Each file
 * goes through `read`, which tries the two column layouts in turn, and the rows of the recognised
 * files are pooled before anything is written. Where the layouts name a column differently, the
 * row code asks for both names, so it needs no flag for the layout. The drive is first touched
 * after at least one file was recognised.
 */
#include "pemrik_core/ingest/venmo.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pemrik_core::ingest::venmo {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The id of a row: digits only, once the quotes some statements keep around it are gone.
std::optional<std::string> id_of(const money::Record& record) {
  // A value kept as "3811" with its quotes reads as 3811. Anything else that isn't a digit makes
  // the id absent, and `read` then passes the row over.
  auto id = money::field(record, {"id", "transaction id"});
  if (!id) return std::nullopt;
  std::string_view text = *id;
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  if (!all_digits(text)) return std::nullopt;
  return std::string(text);
}

// "Datetime" in the older layout, "Date" and "Time (UTC)" in the newer; both UTC.
std::optional<std::chrono::sys_seconds> time_of(const money::Record& record) {
  // A datetime that is present but unreadable ends the search here; the separate columns are tried
  // only when that field is absent.
  if (const auto datetime = money::field(record, {"datetime"})) {
    const auto read = dates::read_fixed(*datetime, "%Y-%m-%dT%H:%M:%S");
    if (!read) return std::nullopt;
    return read->utc();
  }
  const auto date = money::field(record, {"date"});
  const auto clock = money::field(record, {"time (utc)"});
  if (!date || !clock) return std::nullopt;
  // Joined with one space so that a single pattern reads both, as in "03/05/2024 14:07:09".
  const auto read = dates::read_fixed(*date + " " + *clock, "%m/%d/%Y %H:%M:%S");
  if (!read) return std::nullopt;
  return read->utc();
}

// The text between the first "(" of the title line and the ")" after it, when it reads as a
// handle: two characters or more and no space.
std::optional<std::string> handle_in(std::string_view title) {
  const auto open = title.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = title.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // A title with "(@jdoe-77)" gives "@jdoe-77", while "(March 2024)" fails on its space. Only the
  // first pair of parentheses is looked at.
  const auto inside = unicode::trim(title.substr(open + 1, close - open - 1));
  if (inside.size() < 2 || inside.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(inside);
}

}  // namespace

Statement read(std::string_view text) {
  Statement statement;
  auto records = money::table(text, {"id", "datetime", "amount (total)"});
  if (records.empty()) records = money::table(text, {"transaction id", "time (utc)", "amount (total)"});
  if (records.empty()) return statement;
  statement.recognised = true;
  if (const auto rows = filing::doc::csv_rows(text); !rows.empty() && !rows.front().empty())
    statement.account = handle_in(rows.front().front());

  for (const auto& record : records) {
    auto id = id_of(record);
    // Rows without an id aren't transactions, so they don't add to `skipped`; that counts only
    // rows with an id whose time or amount can't be read.
    if (!id) continue;
    const auto status = money::field(record, {"status"});
    // Dropped before the time and amount are looked at, so a payment that never happened isn't
    // reported as skipped either.
    if (status && money::never_happened(*status)) continue;
    const auto at = time_of(record);
    const auto total = money::field(record, {"amount (total)"});
    const auto amount = total ? money::parse_amount(*total) : std::nullopt;
    if (!at || !amount) {
      ++statement.skipped;
      continue;
    }
    money::Txn txn;
    txn.id = std::move(id);
    txn.at = at;
    txn.amount = amount->first;
    txn.currency = amount->second.value_or("USD");
    // The sign picks the other side: -12.50 went out, so the party is the receiver or the
    // transfer's destination; zero and above take the sender.
    txn.party = txn.amount < 0 ? money::field(record, {"to", "destination"}) : money::field(record, {"from"});
    txn.note = money::field(record, {"note"});
    txn.kind = money::field(record, {"type"});
    txn.status = status;
    // Kept as a magnitude: -0.25 and 0.25 both become 0.25.
    if (const auto fee = money::amount_in(record, {"amount (fee)"})) txn.fee = std::fabs(*fee);
    statement.transactions.push_back(std::move(txn));
  }
  return statement;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;
  bool any = false;
  std::optional<std::string> found;
  for (const auto& name : money::csv_files(picked)) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    auto statement = read(*text);
    // An unrelated CSV in the pick is passed over, whereas one that can't be read at all ends the
    // import.
    if (!statement.recognised) continue;
    any = true;
    // The first handle met stands for the whole pick, so files of two accounts picked together
    // land in one ledger.
    if (!found) found = std::move(statement.account);
    skipped += statement.skipped;
    std::move(statement.transactions.begin(), statement.transactions.end(), std::back_inserter(transactions));
  }
  if (!any)
    return fail(error::Import{
        "this doesn't look like a Venmo statement: pick the VenmoStatement_\u2026.csv files from Statements \u2192 "
        "Download CSV"});

  const auto account = filing::account(target, found);
  auto folder = filing::source_folder(drive, target.vault, "venmo", account);
  if (!folder) return fail(folder.error());
  return money::file_account(drive, *folder, fmt::format("venmo {} {}", target.vault, account), "Venmo", transactions,
                             skipped, "transactions");
}

}  // namespace pemrik_core::ingest::venmo
