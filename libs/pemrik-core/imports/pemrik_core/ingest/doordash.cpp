/*
 * Groups the item rows of the archive's CSV files into orders and writes them as a ledger. Every
 * file goes through read_orders into one shared map keyed by order time and store, so rows of one
 * order that stand in different files still meet in one entry. The files are then gone over again
 * for an email address that names the account. Only after that is the target folder chosen and
 * each order turned into its ledger line.
 */
#include "pemrik_core/ingest/doordash.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pemrik_core::ingest::doordash {
namespace {

// A plain decimal number ("2", "1.5"): no sign, exponent, "nan" or "inf".
std::optional<double> quantity_of(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // Signs and exponents fail the character test below, so only the number of dots and a lone "."
  // remain to be ruled out before parsing.
  std::size_t dots = 0;
  for (const char c : *text) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return std::nullopt;
  }
  if (dots > 1 || *text == ".") return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // A run of digits too long for a double reports an error here and counts as unreadable, so
  // read_orders takes 1 for it.
  if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::chrono::sys_seconds> time_of(std::string_view raw) {
  // "2023-05-01 18:23:45.123456 UTC" loses its zone and then its fraction, leaving "2023-05-01
  // 18:23:45" for the first of the two layouts below; "2023-05-01T18:23:45Z" ends at the second.
  auto text = unicode::trim(raw);
  while (text.ends_with(" UTC")) text = unicode::trim(text.substr(0, text.size() - 4));
  while (text.ends_with('Z')) text.remove_suffix(1);
  // Fractions of a second go: orders are told apart by their whole second.
  if (const auto dot = text.rfind('.'); dot != std::string_view::npos && dot + 1 < text.size() &&
                                        text.find_first_not_of("0123456789", dot + 1) == std::string_view::npos)
    text = text.substr(0, dot);
  auto read = dates::read_fixed(text, "%Y-%m-%d %H:%M:%S");
  if (!read) read = dates::read_fixed(text, "%Y-%m-%dT%H:%M:%S");
  if (!read) return std::nullopt;
  return read->utc();
}

bool read_orders(std::string_view text, Orders& orders, std::uint64_t& skipped) {
  const auto records = money::table(text, {"item", "store_name", "created_at"});
  // Returning here leaves the orders and the skipped count untouched, which lets import offer each
  // CSV file in turn, whatever it holds.
  if (records.empty()) return false;
  for (const auto& record : records) {
    const auto created = money::field(record, {"created_at"});
    const auto at = created ? time_of(*created) : std::nullopt;
    const auto store = money::field(record, {"store_name"});
    // Time and store make up the key of the order, so a row without either has no order to join.
    if (!at || !store) {
      ++skipped;
      continue;
    }
    // The first row of an order creates the entry; later rows with the same second and store add
    // to it.
    auto& order = orders[{*at, *store}];
    const double quantity = quantity_of(money::field(record, {"quantity"})).value_or(1);
    if (const auto item = money::field(record, {"item"}))
      order.items.push_back(fmt::format("{}\u00d7 {}", money::shortest(quantity), filing::doc::one_line(*item)));
    // The row's own subtotal wins. Without one, 2 items at a unit price of 4.50 add 9.00; with
    // neither, the item is still listed and adds nothing to the total.
    auto amount = money::amount_in(record, {"subtotal"});
    if (!amount)
      if (const auto unit = money::amount_in(record, {"unit_price"})) amount = quantity * *unit;
    order.total += amount.value_or(0);
    // The first readable delivery time is kept. An unreadable one leaves the field empty, so a
    // later row can still fill it.
    if (!order.delivered)
      if (const auto delivery = money::field(record, {"delivery_time"})) order.delivered = time_of(*delivery);
    if (!order.address)
      if (const auto address = money::field(record, {"delivery_address"})) {
        auto one = filing::doc::one_line(*address);
        if (!one.empty()) order.address = std::move(one);
      }
  }
  return true;
}

std::string line(const std::string& store, const Order& order) {
  // The name stands between bold marks, which an asterisk of its own would end early.
  auto name = filing::doc::one_line(store);
  std::erase(name, '*');
  auto out = fmt::format("**{}** \u00b7 {:.2f} USD in items", name, order.total);
  if (!order.items.empty()) out += fmt::format(" \u00b7 {}", fmt::join(order.items, ", "));
  if (order.delivered)
    if (const auto local = calendar::local_time(order.delivered->time_since_epoch().count()))
      out += fmt::format(" \u00b7 delivered {:02}:{:02}", local->hour, local->minute);
  if (order.address) out += " \u00b7 to " + *order.address;
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto files = money::csv_files(picked);
  Orders orders;
  std::uint64_t skipped = 0;
  bool any = false;
  for (const auto& name : files) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    // read_orders stands first because || would otherwise pass over every file after the first one
    // with orders.
    any = read_orders(*text, orders, skipped) || any;
  }
  if (!any)
    return fail(error::Import{
        "this doesn't look like a DoorDash data archive: pick the .zip from Manage Account \u2192 Request Archive (it "
        "has consumer_order_details.csv)"});

  // The first file with consumer_profile in its name, in any case, is the only one asked. One that
  // can't be read just leaves the address unknown, while an unreadable file in the loop above ends
  // the import.
  std::optional<std::string> found;
  for (const auto& name : files) {
    if (unicode::lower(filing::archive::file_name(name)).find("consumer_profile") == std::string::npos) continue;
    if (auto text = picked.read_lines(name)) {
      const auto records = money::table(*text, {"email"});
      if (!records.empty())
        if (auto email = money::field(records.front(), {"email"}); email && email->find('@') != std::string::npos)
          found = std::move(email);
    }
    break;
  }
  const auto account = filing::account(target, found);
  auto folder = filing::source_folder(drive, target.vault, "doordash", account);
  if (!folder) return fail(folder.error());
  auto into = join(*folder, "orders");
  if (!into) return fail(into.error());

  // Each order's id is its time and store, as in "1682965425|Thai Place", so it stays the same
  // when the text of the line changes.
  ledger::Ledger book;
  book.name = fmt::format("doordash {} {} orders", target.vault, account);
  for (const auto& [key, order] : orders)
    book.add(key.first, fmt::format("{}|{}", key.first.time_since_epoch().count(), key.second),
             line(key.second, order));
  filing::Report report;
  if (auto written = std::move(book).write(drive, *into, "DoorDash orders", "DoorDash", report); !written)
    return fail(written.error());
  if (skipped > 0)
    report.warnings.push_back(fmt::format("{} items without a readable store or time were skipped", skipped));
  return report;
}

}  // namespace pemrik_core::ingest::doordash
