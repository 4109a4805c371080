/*
 * Turns the CSV tables and activity JSON of an archive into `money::Txn` entries and hands them to
 * `money::file_account`. `import` first sorts entry names into two groups, then reads tables
 * before activities, both adding to one transaction list and one skipped count. `records_of`
 * lowers the header names, and the column lookups after it rely on that. The stored sign comes
 * from the direction, which is judged mostly by wording: money out is negative. An unreadable
 * table ends the import, while an unreadable activity file is passed over.
 */
#include "pemrik_core/ingest/google_pay.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace pemrik_core::ingest::google_pay {

namespace {

using json = nlohmann::json;
using Columns = std::vector<std::pair<std::string, std::string>>;  // header name, cell, in header order

#define SPACE PEMRIK_UNICODE_SPACE

// Activity titles: "Used Google Pay at Corner Café" and "Paid €12.00 to Sam using Visa".
const FixedPattern& used_pattern() {
  static const FixedPattern pattern("(?i)^" SPACE "*used google pay (?:in|on|at) (.+?)" SPACE "*$");
  return pattern;
}
const FixedPattern& activity_pattern() {
  // Groups are verb, amount, direction and party: the second title above gives "Paid", "€12.00",
  // "to" and "Sam". Group 4 is lazy, so it ends before the first " using " and the card stays out
  // of the name.
  static const FixedPattern pattern("(?i)^" SPACE "*(paid|sent|received|added|requested)" SPACE "+(.+?)" SPACE
                                    "+(to|from)" SPACE "+(.+?)(?:" SPACE "+using" SPACE "+.*)?" SPACE "*$");
  return pattern;
}

#undef SPACE

// The records under the first row holding both "amount" and "status", in header order.
std::vector<Columns> records_of(std::string_view text) {
  const auto rows = filing::doc::csv_rows(text);
  std::vector<Columns> out;
  // Rows above the header are dropped, and a text without such a row gives no records, which
  // `import` takes as a table of another kind.
  std::optional<std::vector<std::string>> header;
  for (const auto& row : rows) {
    if (!header) {
      std::vector<std::string> names;
      for (const auto& cell : row) names.push_back(unicode::lower(unicode::trim(cell)));
      if (std::ranges::find(names, "amount") != names.end() && std::ranges::find(names, "status") != names.end())
        header = std::move(names);
      continue;
    }
    Columns record;
    for (std::size_t i = 0; i < row.size() && i < header->size(); ++i) record.emplace_back((*header)[i], row[i]);
    out.push_back(std::move(record));
  }
  return out;
}

// The first cell, in header order, whose column name holds one of the texts and which is not blank.
std::optional<std::string> column(const Columns& record, std::initializer_list<std::string_view> parts) {
  // Header order decides, not the order of `parts`: with {"time", "date"} a filled "date" column
  // left of "time" wins. A blank cell lets the next matching column answer, and the cell comes
  // back untrimmed.
  for (const auto& [name, cell] : record)
    if (!unicode::trim(cell).empty() &&
        std::ranges::any_of(parts, [&](std::string_view part) { return name.find(part) != std::string::npos; }))
      return cell;
  return std::nullopt;
}

bool has_name(const Columns& record, std::string_view exact) {
  return std::ranges::any_of(record, [&](const auto& pair) { return pair.first == exact; });
}

std::optional<std::chrono::sys_seconds> rfc3339_seconds(std::string_view text) {
  const auto at = dates::rfc3339(unicode::trim(text));
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*at);
}

std::optional<std::chrono::sys_seconds> any_time(std::string_view text) {
  if (auto at = rfc3339_seconds(text)) return at;
  return dates::activity_time_in(text, false);
}

// Whether the entry is in a Google Pay or Wallet folder, at the top, or inside one folder.
bool in_pay_folder(std::string_view lowered) {
  // "takeout/google pay/x/y.csv" passes by folder name and "takeout/y.csv" because its folder has
  // no slash; "takeout/drive/y.csv" fails both tests. The names compared are lower case, so the
  // caller lowers the path first.
  const auto slash = lowered.rfind('/');
  const auto folder = slash == std::string_view::npos ? std::string_view() : lowered.substr(0, slash);
  return folder.find("google pay") != std::string_view::npos || folder.find("google wallet") != std::string_view::npos ||
         folder.find('/') == std::string_view::npos;
}

// The pointer leads into `object`, so it is good only while that JSON value lives unchanged; null
// stands for no object, no such key or a value that is not text.
const std::string* string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<std::string> tables;
  std::vector<std::string> activities;
  for (const auto& name : picked.names()) {
    if (takeout::hidden(name)) continue;
    const auto lowered = unicode::lower(name);
    if (!in_pay_folder(lowered)) continue;
    if (lowered.ends_with(".csv")) tables.push_back(name);
    if (lowered.ends_with(".json") && filing::archive::file_name(lowered).find("activ") != std::string_view::npos)
      activities.push_back(name);
  }

  bool found = false;
  std::size_t skipped = 0;
  std::vector<money::Txn> transactions;
  for (const auto& name : tables) {
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    const auto records = records_of(*text);
    if (records.empty()) continue;
    const auto& first = records.front();
    const bool timed = std::ranges::any_of(first, [](const auto& pair) {
      return pair.first.find("time") != std::string::npos || pair.first.find("date") != std::string::npos;
    });
    const bool money_table = has_name(first, "memo");
    // CSV files from other folders can get this far, so the columns decide: a date or time column
    // plus "memo" makes a money table, plus "product" a purchase table. With both, "memo" wins.
    if (!timed || (!money_table && !has_name(first, "product"))) continue;
    found = true;
    for (const auto& record : records) {
      const auto description = column(record, {"description"}).value_or("");
      const auto lowered = unicode::lower(description);
      const auto status = column(record, {"status"});
      if (status && money::never_happened(*status)) continue;
      // A request alone moves no money. One whose description mentions "paid" stays, as in
      // "Request from Sam paid".
      if (money_table && lowered.size() >= 7 && lowered.starts_with("request") && lowered.find("paid") == std::string::npos)
        continue;
      const auto time_text = column(record, {"time", "date"});
      const auto at = time_text ? any_time(*time_text) : std::nullopt;
      const auto amount_text = column(record, {"amount"});
      const auto amount = amount_text ? money::parse_amount(*amount_text) : std::nullopt;
      // Rows lacking a readable date or amount are counted, while payments that never happened,
      // open requests and zero amounts leave without a count.
      if (!at || !amount) {
        ++skipped;
        continue;
      }
      if (amount->first == 0) continue;
      const auto lowered_status = unicode::lower(status.value_or(""));
      bool in = false;
      // "Received" at the start means money in whatever the sign; "from" elsewhere needs a
      // positive amount, so "Payment from Sam" is income at 5 and spending at -5. In a purchase
      // table only the word "refund" turns 4.99 into income; otherwise it is stored as -4.99.
      if (money_table)
        in = lowered.starts_with("received") || (amount->first > 0 && lowered.find("from") != std::string::npos);
      else
        in = lowered.find("refund") != std::string::npos || lowered_status.find("refund") != std::string::npos;
      money::Txn txn;
      txn.at = *at;
      txn.amount = in ? std::abs(amount->first) : -std::abs(amount->first);
      txn.currency = amount->second.value_or("");
      txn.status = status;
      txn.id = column(record, {"transaction id"});
      if (money_table) {
        // " to " is tried first and " from " only if it gave no party. The search runs on the
        // original description, so "Sent money to Sam" yields "Sam" with its capital.
        for (const auto word : {" to ", " from "})
          if (const auto at_word = description.find(word); !txn.party && at_word != std::string::npos)
            if (auto party = std::string(unicode::trim(std::string_view(description).substr(at_word + std::string_view(word).size())));
                !party.empty())
              txn.party = std::move(party);
        txn.note = column(record, {"memo"});
        txn.kind = "payment";
      } else {
        txn.party = column(record, {"product"});
        txn.note = description;
        txn.kind = "purchase";
      }
      transactions.push_back(std::move(txn));
    }
  }

  for (const auto& name : activities) {
    auto value = picked.read_json(name);
    if (!value || !value->is_array()) continue;
    found = true;
    for (const auto& element : *value) {
      const auto* title_text = string_member(element, "title");
      const std::string title = title_text ? *title_text : std::string();
      const json* details = element.is_object() && element.contains("details") ? &element["details"] : nullptr;
      // This title carries no amount, so the details must supply it. If amount or time is missing,
      // control falls to the next pattern, which cannot match a title starting with "used", and
      // the element is dropped uncounted.
      if (const auto used = used_pattern().find(title)) {
        std::optional<std::pair<double, std::optional<std::string>>> amount;
        if (details && details->is_array())
          for (const auto& detail : *details) {
            const auto* label = string_member(detail, "name");
            if (!label) continue;
            const auto colon = label->find(':');
            if (colon == std::string::npos || unicode::ascii_lower(label->substr(0, colon)).find("amount") == std::string::npos)
              continue;
            if ((amount = money::parse_amount(std::string_view(*label).substr(colon + 1)))) break;
          }
        const auto* time = string_member(element, "time");
        const auto at = amount && time ? rfc3339_seconds(*time) : std::nullopt;
        if (at) {
          money::Txn txn;
          txn.at = *at;
          txn.amount = -std::abs(amount->first);
          txn.currency = amount->second.value_or("");
          txn.party = std::string(used->group(title, 1));
          txn.note = "estimated amount";
          txn.kind = "payment";
          transactions.push_back(std::move(txn));
          continue;
        }
      }
      const auto matched = activity_pattern().find(title);
      if (!matched) continue;
      const auto verb = unicode::ascii_lower(matched->group(title, 1));
      const auto amount = money::parse_amount(matched->group(title, 2));
      // Without a readable amount the title is not taken as a payment and is not counted; with an
      // amount but no readable time it is counted as skipped.
      if (!amount) continue;
      const auto* time = string_member(element, "time");
      const auto at = time ? any_time(*time) : std::nullopt;
      if (!at) {
        ++skipped;
        continue;
      }
      std::optional<std::string> status;
      if (details && details->is_array())
        for (const auto& detail : *details) {
          const auto* label = string_member(detail, "name");
          if (!label) continue;
          // The prefix of 8 characters is stripped as often as it repeats:
          // "Details:Details:Completed" leaves "Completed". The first detail with text left
          // becomes the status.
          std::string_view rest = *label;
          while (rest.starts_with("Details:")) rest.remove_prefix(8);
          if (rest = unicode::trim(rest); !rest.empty()) {
            status = std::string(rest);
            break;
          }
        }
      if (verb == "requested" || (status && money::never_happened(*status))) continue;
      money::Txn txn;
      txn.at = *at;
      txn.amount = verb == "received" ? std::abs(amount->first) : -std::abs(amount->first);
      txn.currency = amount->second.value_or("");
      txn.party = std::string(unicode::trim(matched->group(title, 4)));
      txn.kind = verb == "added" ? "top-up" : "payment";
      txn.status = status;
      transactions.push_back(std::move(txn));
    }
  }

  // Tests for recognized files, not transactions: a table whose rows all dropped out still goes on
  // to `file_account` with an empty list.
  if (!found)
    return fail(error::Import{fmt::format(
        "this doesn't look like Google Pay in a Takeout: choose Google Pay on {} and pick the .zip", hosts::kTakeoutSite)});

  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "google-pay", account);
  if (!folder) return fail(folder.error());
  return money::file_account(drive, *folder, fmt::format("google-pay {} {}", target.vault, account), "Google Pay",
                             transactions, skipped, "entries");
}

}  // namespace pemrik_core::ingest::google_pay
