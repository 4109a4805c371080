// Money lines: the one transaction record the money importers (payment apps, shared
// expenses, deliveries) file into month ledgers, with the lenient readers they share for
// amounts, statuses, times and CSV tables that begin with a few lines of notes.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::money {

struct Txn {
  std::optional<std::string> id{};
  std::optional<std::chrono::sys_seconds> at{};
  std::optional<std::chrono::year_month_day> day{};  // used only without `at`
  double amount = 0;                               // negative for money that left
  std::string currency{};
  std::optional<std::string> party{};
  std::optional<std::string> note{};
  std::optional<std::string> kind{};
  std::optional<std::string> status{};
  std::optional<double> fee{};

  // The ledger key: "id|{id}", or time, amount, currency, party and note joined by "|".
  std::string key() const;
  // "**-12.50 USD** to **Alice** · Coffee · payment · fee 0.30 USD · pending"
  std::string line() const;
};

using Record = std::map<std::string, std::string>;

// "+12.50", "-12.50"; zero is always "+0.00".
std::string amount_text(double amount);
// The shortest decimal text that reads back as the number, never with an exponent ("-12.5",
// "100"): amounts inside ids and keys.
std::string shortest(double value);
// The signed amount and the currency code found in the text; nothing for a text without
// digits, an exponent form ("1e400") or a number beyond a double's range.
std::optional<std::pair<double, std::optional<std::string>>> parse_amount(std::string_view text);
// Whether the status means the transaction never took place (failed, declined, ...).
bool never_happened(std::string_view status);
// "2024-05-01 09:30:00 PST", "2024-05-01T09:30:00Z", "2024-05-01 09:30" (local).
std::optional<std::chrono::sys_seconds> time_with_zone(std::string_view text);
// A wall-clock time on the local clock: the earlier instant when it occurs twice.
std::optional<std::chrono::sys_seconds> local(std::chrono::year_month_day date, unsigned hour,
                                              unsigned minute, unsigned second);
// The trimmed value of the first listed column that is there and not blank.
std::optional<std::string> field(const Record& record, const std::vector<std::string>& names);
// The entries of the pick whose names end in ".csv" (any letter case), in archive order.
std::vector<std::string> csv_files(const filing::archive::Archive& picked);
// The signed number of the first listed column that is there and not blank, read as
// `parse_amount` reads it; nothing when that does not read.
std::optional<double> amount_in(const Record& record, const std::vector<std::string>& names);
// The records below the first row that holds every required column name.
std::vector<Record> table(std::string_view csv, const std::vector<std::string>& required);
// One account's transactions, filed into the ledger `name` in the source folder's
// "transactions" folder and titled "{label} transactions"; when rows were skipped, the report
// warns "{skipped} {rows} without a readable date or amount were skipped".
Result<filing::Report> file_account(const Drive& drive, const VPath& source, std::string_view name, std::string_view label,
                            const std::vector<Txn>& transactions, std::uint64_t skipped, std::string_view rows);
// Files the transactions into the ledger `name` and writes it; the number of entries filed.
Result<std::uint64_t> write(const Drive& drive, const VPath& folder, std::string_view name,
                            std::string_view title, std::string_view service,
                            const std::vector<Txn>& transactions, filing::Report& report);

}  // namespace pemrik_core::ingest::money
