/*
 * Reads the CSV files of a Wise export into transactions and files them under one account.
 * `import` gives each file to `read`, which tells a balance statement from a transfer history by
 * its columns and sends the rows to `statement_row` or `transfer`. Those return nothing for rows
 * that are not transactions and count unreadable ones in the file's `skipped`. The results are
 * gathered over all files and filed in a single call.
 */
#include "pemrik_core/ingest/wise.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace pemrik_core::ingest::wise {
namespace {

// Drops the sign, so a fee comes out positive however the column writes it; without an amount
// there is no fee.
std::optional<double> magnitude_in(const money::Record& record, const std::string& column) {
  const auto value = money::amount_in(record, {column});
  if (!value) return std::nullopt;
  return std::fabs(*value);
}

// One transfer of the history, from the side its direction says; nothing for a row that
// never happened or moved nothing, and `skipped` counts a row without a time or amount.
std::optional<money::Txn> transfer(const money::Record& record, std::uint64_t& skipped) {
  const auto status = money::field(record, {"status"});
  // Rows that never happened and neutral ones leave before the time and amount are checked, so
  // they do not add to `skipped`.
  if (status && money::never_happened(*status)) return std::nullopt;
  const auto direction = unicode::ascii_upper(money::field(record, {"direction"}).value_or(""));
  if (direction == "NEUTRAL") return std::nullopt;
  // A direction other than OUT or NEUTRAL, or none at all, is read as incoming from the target
  // columns.
  const bool out = direction == "OUT";
  const std::string side = out ? "source" : "target";
  const auto when = money::field(record, {"finished on", "created on"});
  const auto read = when ? dates::read_fixed(*when, "%Y-%m-%d %H:%M:%S") : std::nullopt;
  const auto amount = money::amount_in(record, {side + " amount (after fees)"});
  if (!read || !amount) {
    ++skipped;
    return std::nullopt;
  }
  if (*amount == 0) return std::nullopt;

  money::Txn txn;
  // History times are taken as UTC, while statement_row passes its clock time through
  // money::local.
  txn.at = read->utc();
  // The direction sets the sign, not the file: an OUT row of 25 or -25 gives -25.
  txn.amount = out ? -std::fabs(*amount) : std::fabs(*amount);
  txn.currency = money::field(record, {side + " currency"}).value_or("");
  // The party is the other side: the recipient of outgoing money, the sender of incoming.
  txn.party = money::field(record, {out ? "target name" : "source name"});
  txn.fee = magnitude_in(record, side + " fee amount");
  txn.note = money::field(record, {"reference", "note"});
  const bool refunded = status && unicode::ascii_iequal(*status, "refunded");
  txn.kind = refunded ? "refund" : "transfer";
  // A refund is told by its kind, so the status is left out there.
  if (!refunded) txn.status = status;
  const auto id = money::field(record, {"id"}).value_or("");
  // A TRANSFER- id is kept whole, as in statement_row, so a transfer has one id in both kinds of
  // file. Other ids gain direction and amount, which keeps two rows sharing an id apart.
  txn.id = id.starts_with("TRANSFER-") ? id : fmt::format("{} {} {}", id, out ? "out" : "in", money::shortest(*amount));
  return txn;
}

// One row of a balance statement; internal moves between a person's own balances are none.
std::optional<money::Txn> statement_row(const money::Record& record, std::uint64_t& skipped) {
  const auto amount = money::amount_in(record, {"amount"});
  const auto date_time = money::field(record, {"date time"});
  const auto read =
      date_time ? dates::read_fixed(date_time->substr(0, date_time->find('.')), "%d-%m-%Y %H:%M:%S") : std::nullopt;
  std::optional<std::chrono::sys_seconds> at;
  if (read) {
    // Splits the reading into its midnight and the time since then, because money::local takes the
    // date and the clock parts separately.
    const auto days = std::chrono::floor<std::chrono::days>(read->wall);
    const std::chrono::hh_mm_ss clock(read->wall - days);
    at = money::local(std::chrono::year_month_day(days), static_cast<unsigned>(clock.hours().count()),
                      static_cast<unsigned>(clock.minutes().count()), static_cast<unsigned>(clock.seconds().count()));
  }
  const auto date = money::field(record, {"date"});
  const auto day = date ? dates::read_fixed_day(*date, "%d-%m-%Y") : std::nullopt;
  // Either a time or a day is enough; the amount is required.
  if (!amount || (!at && !day)) {
    ++skipped;
    return std::nullopt;
  }
  const auto type = money::field(record, {"transaction details type"});
  const auto upper = unicode::ascii_upper(type.value_or(""));
  const auto wise_id = money::field(record, {"transferwise id"});
  if (upper == "INCOMING_CROSS_BALANCE" || upper == "OUTGOING_CROSS_BALANCE" || upper == "CONVERSION" ||
      (wise_id && wise_id->starts_with("BALANCE-")))
    return std::nullopt;

  money::Txn txn;
  txn.at = at;
  txn.day = day;
  txn.amount = *amount;
  txn.currency = money::field(record, {"currency"}).value_or("");
  // The sign picks the columns: money out names the merchant or payee, money in the payer.
  txn.party = *amount < 0 ? money::field(record, {"merchant", "payee name"}) : money::field(record, {"payer name"});
  txn.note = money::field(record, {"payment reference", "note"});
  // The description steps in when there is neither a note nor a party, so the row still says
  // something.
  if (!txn.note && !txn.party) txn.note = money::field(record, {"description"});
  txn.kind = type;
  if (!txn.kind && wise_id)
    if (const auto dash = wise_id->find('-'); dash != std::string::npos) txn.kind = wise_id->substr(0, dash);
  txn.fee = magnitude_in(record, "total fees");
  if (wise_id) {
    std::string written_day;
    if (day) {
      const auto parts = date_parts(*day);
      written_day = parts[0] + "-" + parts[1] + "-" + parts[2];
    }
    // Ids other than TRANSFER- ones are joined with currency, amount and day, to separate rows
    // that share one. The day part is empty when the row has just a time.
    txn.id = wise_id->starts_with("TRANSFER-")
                 ? *wise_id
                 : fmt::format("{} {} {} {}", *wise_id, txn.currency, money::shortest(*amount), written_day);
  }
  return txn;
}

}  // namespace

File read(std::string_view text) {
  File file;
  // The first set of columns that yields records decides the kind, so a file is read as a
  // statement or a history, never both.
  auto records = money::table(text, {"transferwise id", "amount", "currency"});
  if (!records.empty()) {
    file.kind = Kind::statement;
    for (const auto& record : records)
      if (auto txn = statement_row(record, file.skipped)) file.transactions.push_back(std::move(*txn));
    return file;
  }
  records = money::table(text, {"id", "direction", "source amount (after fees)"});
  if (!records.empty()) {
    file.kind = Kind::history;
    for (const auto& record : records)
      if (auto txn = transfer(record, file.skipped)) file.transactions.push_back(std::move(*txn));
    return file;
  }
  // A history with German column names is recognised but not read, so that `import` can explain
  // what to do.
  if (!money::table(text, {"id", "status", "richtung"}).empty()) file.kind = Kind::german_history;
  return file;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<money::Txn> histories, statements;
  std::uint64_t skipped = 0;
  bool german = false;
  bool any = false;
  for (const auto& name : money::csv_files(picked)) {
    auto text = picked.read_lines(name);
    // A file that cannot be read ends the import here, before anything is filed.
    if (!text) return fail(text.error());
    auto file = read(*text);
    german = german || file.kind == Kind::german_history;
    // Other CSV files are passed over without an error; one usable file is enough to go on.
    if (file.kind != Kind::statement && file.kind != Kind::history) continue;
    any = true;
    skipped += file.skipped;
    auto& into = file.kind == Kind::history ? histories : statements;
    std::move(file.transactions.begin(), file.transactions.end(), std::back_inserter(into));
  }
  if (!any)
    return fail(error::Import{german ? "this transfer history has its column names in another language: set Wise's "
                                       "language to English, export again, and import that"
                                     : "this doesn't look like a Wise export: pick a balance statement "
                                       "(statement_\u2026.csv) or your transfer history .csv"});

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "wise", account);
  if (!folder) return fail(folder.error());
  // The transfer history is filed first, then the statements.
  std::move(statements.begin(), statements.end(), std::back_inserter(histories));
  return money::file_account(drive, *folder, fmt::format("wise {} {}", target.vault, account), "Wise", histories,
                             skipped, "rows");
}

}  // namespace pemrik_core::ingest::wise
