/*
 * Turns activity CSV files into transactions and files them as one account's ledger. `import` runs
 * `read` on each CSV of the picked archive, gathers the transactions and skipped-row counts, and
 * passes both to `money::file_account` in one call. That call is reached only when at least one
 * file was recognised, so an unrelated archive ends in an error, not an empty ledger.
 */
#include "pemrik_core/ingest/cashapp.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pemrik_core::ingest::cashapp {

Activity read(std::string_view text) {
  Activity activity;
  const auto records = money::table(text, {"transaction type", "net amount", "name of sender/receiver"});
  if (records.empty()) return activity;
  activity.recognised = true;
  for (const auto& record : records) {
    const auto status = money::field(record, {"status"});
    if (status) {
      const auto upper = unicode::ascii_upper(*status);
      // These rows are left out without adding to `skipped`; a row with no status at all goes on.
      if (upper == "PENDING" || upper == "WAITING_ON_EXTERNAL" || money::never_happened(*status)) continue;
    }
    const auto type = money::field(record, {"transaction type"});
    if (type && unicode::ascii_iequal(*type, "account notifications")) continue;
    const auto date = money::field(record, {"date"});
    const auto at = date ? money::time_with_zone(*date) : std::nullopt;
    const auto amount_text = money::field(record, {"amount"});
    const auto amount = amount_text ? money::parse_amount(*amount_text) : std::nullopt;
    if (!at || !amount) {
      ++activity.skipped;
      continue;
    }
    const auto asset = money::field(record, {"asset type"});
    // A zero amount stays only when the row names an asset. Other zero rows are dropped without
    // being counted.
    if (amount->first == 0 && !asset) continue;

    money::Txn txn;
    txn.at = at;
    txn.amount = amount->first;
    // The currency column comes first, then a currency read from the amount text, then USD.
    txn.currency = money::field(record, {"currency"}).value_or(amount->second.value_or("USD"));
    txn.kind = type;
    // With no type, a positive amount and the asset "BTC", the kind becomes "BTC sale".
    if (!type && txn.amount > 0 && asset) txn.kind = *asset + " sale";
    txn.party = money::field(record, {"name of sender/receiver"});
    txn.note = money::field(record, {"notes"});
    txn.status = status;
    // The fee is kept as a magnitude, whatever sign the export gives it.
    if (const auto fee = money::amount_in(record, {"fee"})) txn.fee = std::fabs(*fee);
    // "#ab1" becomes "ab1". For an id of '#' signs alone the search gives npos, which `min` lowers
    // to the size, so `substr` yields an empty string instead of throwing.
    if (const auto id = money::field(record, {"transaction id"}))
      txn.id = std::string(std::string_view(*id).substr(std::min(id->find_first_not_of('#'), id->size())));
    activity.transactions.push_back(std::move(txn));
  }
  return activity;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "cash-app", account);
  if (!folder) return fail(folder.error());

  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;
  bool any = false;
  for (const auto& name : money::csv_files(picked)) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    auto activity = read(*text);
    any = any || activity.recognised;
    skipped += activity.skipped;
    std::move(activity.transactions.begin(), activity.transactions.end(), std::back_inserter(transactions));
  }
  if (!any)
    return fail(
        error::Import{"this doesn't look like a Cash App export: pick the cash_app_report_\u2026.csv from Activity "
                      "\u2192 Export CSV"});

  return money::file_account(drive, *folder, fmt::format("cash-app {} {}", target.vault, account), "Cash App",
                             transactions, skipped, "rows");
}

}  // namespace pemrik_core::ingest::cashapp
