#include "pemrik_core/ingest/read/money.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <set>

namespace pemrik_core::ingest::money {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view text) { return vpath::fold(text); }

// Reads digits [min, max] long at `at`, moving past them.
std::optional<unsigned> number(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t end = at;
  while (end < text.size() && end - at < max && is_digit(text[end])) ++end;
  if (end - at < min) return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data() + at, text.data() + end, value);
  at = end;
  return value;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "%Y-%m-%d %H:%M:%S" or "%Y-%m-%d %H:%M", the whole text.
std::optional<std::pair<std::chrono::year_month_day, std::array<unsigned, 3>>> date_time(std::string_view text) {
  std::size_t at = 0;
  const auto year = number(text, at, 1, 9);
  if (!year || !literal(text, at, '-')) return std::nullopt;
  const auto month = number(text, at, 1, 2);
  if (!month || !literal(text, at, '-')) return std::nullopt;
  const auto day = number(text, at, 1, 2);
  if (!day || !literal(text, at, ' ')) return std::nullopt;
  const auto hour = number(text, at, 1, 2);
  if (!hour || !literal(text, at, ':')) return std::nullopt;
  const auto minute = number(text, at, 1, 2);
  if (!minute) return std::nullopt;
  unsigned second = 0;
  if (literal(text, at, ':')) {
    const auto s = number(text, at, 1, 2);
    if (!s) return std::nullopt;
    second = *s;
  }
  if (at != text.size() || *hour > 23 || *minute > 59 || second > 60 || *year > 262143) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return std::pair{date, std::array<unsigned, 3>{*hour, *minute, second}};
}

}  // namespace

std::string amount_text(double amount) {
  const auto digits = fmt::format("{:.2f}", std::fabs(amount));
  return (amount < 0 && digits != "0.00" ? "-" : "+") + digits;
}

std::string shortest(double value) {
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer.data(), end);
}

std::vector<std::string> csv_files(const filing::archive::Archive& picked) {
  return picked.matching([](std::string_view lowered) { return lowered.ends_with(".csv"); });
}

std::string Txn::key() const {
  if (id) {
    if (const auto trimmed = unicode::ascii_trim(*id); !trimmed.empty()) return "id|" + std::string(trimmed);
  }
  std::string time;
  if (at) {
    time = std::to_string(at->time_since_epoch().count());
  } else if (day) {
    const auto parts = date_parts(*day);
    time = parts[0] + "-" + parts[1] + "-" + parts[2];
  }
  return fmt::format("{}|{}|{}|{}|{}", time, amount_text(amount), currency, party.value_or(""), note.value_or(""));
}

std::string Txn::line() const {
  auto out = fmt::format("**{} {}**", amount_text(amount), currency);
  if (party) {
    auto who = filing::doc::one_line(*party);
    std::erase(who, '*');
    if (!filing::doc::one_line(*party).empty()) out += fmt::format(" {} **{}**", amount < 0 ? "to" : "from", who);
  }
  if (note) {
    if (auto what = filing::doc::one_line(*note); !what.empty()) out += " \u00b7 " + what;
  }
  if (kind) {
    if (auto type = lower(filing::doc::one_line(*kind)); !type.empty()) out += " \u00b7 " + type;
  }
  if (fee && std::fabs(*fee) >= 0.005) out += fmt::format(" \u00b7 fee {:.2f} {}", std::fabs(*fee), currency);
  if (status) {
    static const std::set<std::string, std::less<>> kOrdinary = {
        "paid", "issued", "posted", "success", "settled", "complete", "completed", "succeeded", "successful"};
    if (auto state = lower(unicode::ascii_trim(*status)); !state.empty() && !kOrdinary.contains(state)) out += " \u00b7 " + state;
  }
  return out;
}

std::optional<std::pair<double, std::optional<std::string>>> parse_amount(std::string_view raw) {
  const auto text = unicode::ascii_trim(raw);
  if (text.empty()) return std::nullopt;
  // An exponent form ("1e400", "2.5E-3") is no amount: keeping its digits alone would read
  // "1e400" as 1400. A letter after the digits that starts a word ("12EUR") is kept.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if ((text[i] != 'e' && text[i] != 'E') || !is_digit(text[i - 1])) continue;
    std::size_t next = i + 1;
    if (text[next] == '+' || text[next] == '-') ++next;
    if (next < text.size() && is_digit(text[next])) return std::nullopt;
  }
  constexpr std::string_view kMinus = "\u2212";
  bool negative = text.starts_with('-') || text.starts_with(kMinus) ||
                  (text.starts_with('(') && text.ends_with(')')) || text.ends_with('-') ||
                  text.find("- ") != std::string_view::npos || text.find("-$") != std::string_view::npos ||
                  text.find("-\u20ac") != std::string_view::npos || text.find("-\u00a3") != std::string_view::npos;
  // A minus written after the currency and before the digits ("$-12.00", "USD -3") is a
  // sign too: dropping it would turn money paid out into money received.
  if (!negative) {
    const auto first_digit = text.find_first_of("0123456789");
    const auto before = text.substr(0, first_digit);
    negative = before.find('-') != std::string_view::npos || before.find(kMinus) != std::string_view::npos;
  }

  std::optional<std::string> currency;
  for (std::size_t i = 0; i < text.size() && !currency;) {
    if (!is_ascii_letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_ascii_letter(text[end])) ++end;
    const auto run = text.substr(i, end - i);
    if (run.size() == 3 && std::all_of(run.begin(), run.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      currency = std::string(run);
    i = end;
  }
  if (!currency) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSymbols{{
        {"US$", "USD"}, {"C$", "CAD"}, {"A$", "AUD"}, {"\u20ac", "EUR"},
        {"\u00a3", "GBP"}, {"\u00a5", "JPY"}, {"\u20b9", "INR"}, {"$", "USD"},
    }};
    for (const auto& [symbol, code] : kSymbols) {
      if (text.find(symbol) != std::string_view::npos) {
        currency = std::string(code);
        break;
      }
    }
  }

  std::string digits;
  for (char c : text)
    if (is_digit(c) || c == '.' || c == ',') digits += c;
  if (digits.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  const auto last_dot = digits.rfind('.');
  const auto last_comma = digits.rfind(',');
  if (last_dot != std::string::npos && last_comma != std::string::npos) {
    if (last_dot > last_comma) {
      std::erase(digits, ',');
    } else {
      std::erase(digits, '.');
      std::replace(digits.begin(), digits.end(), ',', '.');
    }
  } else if (last_comma != std::string::npos) {
    if (std::count(digits.begin(), digits.end(), ',') == 1 && digits.size() - last_comma - 1 <= 2) {
      digits[last_comma] = '.';
    } else {
      std::erase(digits, ',');
    }
  }
  const auto first = digits.find_first_not_of('.');
  const auto last = digits.find_last_not_of('.');
  digits = digits.substr(first, last - first + 1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  if (negative && value != 0) value = -value;
  return std::pair{value, currency};
}

bool never_happened(std::string_view status) {
  static const std::set<std::string, std::less<>> kNever = {
      "failed", "denied", "voided", "expired", "declined", "canceled", "cancelled", "rejected",
      "reversed_before_settlement"};
  return kNever.contains(lower(unicode::ascii_trim(status)));
}

std::optional<std::chrono::sys_seconds> local(std::chrono::year_month_day date, unsigned hour, unsigned minute,
                                              unsigned second) {
  if (auto at = calendar::from_local(date, hour, minute, second)) return std::chrono::sys_seconds(std::chrono::seconds(*at));
  return std::nullopt;
}

std::optional<std::chrono::sys_seconds> time_with_zone(std::string_view raw) {
  auto text = unicode::ascii_trim(raw);
  std::optional<std::string_view> zone;
  if (const auto space = text.rfind(' '); space != std::string_view::npos) {
    const auto last = text.substr(space + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_letter)) {
      zone = last;
      text = unicode::ascii_trim(text.substr(0, space));
    }
  }
  // A time written with a trailing Z ("2024-05-01T09:30:00Z", also after fractions of a
  // second) is UTC, not local time.
  bool utc = false;
  if (!zone && (text.ends_with('Z') || text.ends_with('z'))) {
    utc = true;
    text.remove_suffix(1);
  }
  std::string clock(text.substr(0, text.find('.')));
  std::replace(clock.begin(), clock.end(), 'T', ' ');
  const auto parsed = date_time(clock);
  if (!parsed) return std::nullopt;
  const auto& [date, time] = *parsed;
  const auto wall = std::chrono::sys_days(date) + std::chrono::hours(time[0]) + std::chrono::minutes(time[1]) +
                    std::chrono::seconds(time[2]);
  if (utc) return std::chrono::sys_seconds(wall);
  if (zone) {
    if (auto offset = dates::zone_offset(*zone)) return std::chrono::sys_seconds(wall - std::chrono::seconds(*offset));
  }
  return local(date, time[0], time[1], time[2]);
}

std::optional<std::string> field(const Record& record, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    auto it = record.find(name);
    if (it == record.end()) continue;
    if (const auto value = unicode::ascii_trim(it->second); !value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<double> amount_in(const Record& record, const std::vector<std::string>& names) {
  const auto text = field(record, names);
  if (!text) return std::nullopt;
  const auto read = parse_amount(*text);
  if (!read) return std::nullopt;
  return read->first;
}

std::vector<Record> table(std::string_view csv, const std::vector<std::string>& required) {
  const auto rows = filing::doc::csv_rows(csv);
  std::vector<std::string> wanted;
  for (const auto& name : required) wanted.push_back(lower(name));
  std::size_t header = rows.size();
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> cells;
    for (const auto& cell : rows[i]) cells.push_back(lower(unicode::ascii_trim(cell)));
    const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
      return std::find(cells.begin(), cells.end(), name) != cells.end();
    });
    if (all) {
      header = i;
      columns = std::move(cells);
      break;
    }
  }
  std::vector<Record> records;
  for (std::size_t i = header + 1; i < rows.size(); ++i) {
    Record record;
    for (std::size_t c = 0; c < columns.size() && c < rows[i].size(); ++c)
      record[columns[c]] = std::string(unicode::ascii_trim(rows[i][c]));
    records.push_back(std::move(record));
  }
  return records;
}

Result<std::uint64_t> write(const Drive& drive, const VPath& folder, std::string_view name,
                            std::string_view title, std::string_view service,
                            const std::vector<Txn>& transactions, filing::Report& report) {
  ledger::Ledger book;
  book.name = std::string(name);
  for (const auto& txn : transactions) {
    if (txn.at) {
      book.add(*txn.at, txn.key(), txn.line());
    } else if (txn.day) {
      book.add_day(*txn.day, txn.key(), txn.line());
    }
  }
  std::uint64_t filed = 0;
  for (const auto& [month, entries] : book.months) filed += entries.size();
  auto written = std::move(book).write(drive, folder, title, service, report);
  if (!written) return fail(written.error());
  return filed;
}

Result<filing::Report> file_account(const Drive& drive, const VPath& source, std::string_view name, std::string_view label,
                            const std::vector<Txn>& transactions, std::uint64_t skipped, std::string_view rows) {
  auto into = join(source, "transactions");
  if (!into) return fail(into.error());
  filing::Report report;
  if (auto written = write(drive, *into, name, fmt::format("{} transactions", label), label, transactions, report);
      !written)
    return fail(written.error());
  if (skipped > 0)
    report.warnings.push_back(fmt::format("{} {} without a readable date or amount were skipped", skipped, rows));
  return report;
}

}  // namespace pemrik_core::ingest::money
