// Splitwise group exports (the …_export.csv of a group's Export as spreadsheet) become, for
// each group, a folder with a month ledger of its expenses, each member's share on every
// line, and a document of where each member stands. The `splitwise` connector runs `import`;
// `read_group` turns one file's rows and name into a group without a drive.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::splitwise {

using Shares = std::vector<std::pair<std::string, double>>;  // member and net share, in member order

struct Expense {
  std::chrono::year_month_day date{};
  std::string description;
  std::string category;  // may be empty
  double cost = 0;
  std::string currency;  // three letters
  Shares shares;
};

struct Group {
  std::string name;
  std::vector<std::string> members;
  std::vector<Expense> expenses;
  std::map<std::string, Shares> balances;  // by currency code
};

// The group of one file: its rows (the first the header) and its file name; nothing when it
// holds neither an expense nor a balance row.
std::optional<Group> read_group(const std::vector<std::vector<std::string>>& rows, std::string_view file_name);
// The group's name in its file name: "Trip to Rome_2024-06-01_export.csv" is "Trip to Rome".
std::string group_name(std::string_view file_name);
// The ledger line of an expense: "**Dinner** · 60.00 EUR · food · Ann +40.00 · Bo -40.00".
std::string line(const Expense& expense);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::splitwise
