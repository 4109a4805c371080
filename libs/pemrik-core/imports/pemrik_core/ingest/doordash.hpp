// A DoorDash data archive (Manage Account → Request Archive) becomes a month ledger of
// orders: the item rows of its order file grouped by order time and store, one line per
// order with its item total, items, delivery time and address. The `doordash` connector runs
// `import`; `read_orders` groups one file's rows without a drive.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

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

namespace pemrik_core::ingest::doordash {

struct Order {
  std::vector<std::string> items;  // "2× Pad Thai", in row order
  double total = 0;                // the sum of the rows' amounts
  std::optional<std::chrono::sys_seconds> delivered;
  std::optional<std::string> address;
};

// Orders by order time (UTC, whole seconds) and store name as written.
using Orders = std::map<std::pair<std::chrono::sys_seconds, std::string>, Order>;

// The times of the export ("2023-05-01 18:23:45.123456 UTC", "2023-05-01T18:23:45Z"), in UTC.
std::optional<std::chrono::sys_seconds> time_of(std::string_view text);

// Adds the item rows of one file to the orders; false when the file holds no item rows.
// `skipped` counts rows without a readable order time or store.
bool read_orders(std::string_view text, Orders& orders, std::uint64_t& skipped);

// The ledger line of an order: "**Thai Place** · 23.50 USD in items · 2× Pad Thai · delivered 19:02 · to 1 Main St".
std::string line(const std::string& store, const Order& order);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::doordash
