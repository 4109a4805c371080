/*
 * Turns the CSV activity downloads PayPal offers into a list of transactions and files them under
 * one account folder. Each CSV is decoded to UTF-8, its header row is found and translated to
 * English column names, and the rows below become records keyed by those names. The import then
 * reads all files before it creates a folder, picks one date order per file, drops rows that
 * aren't completed payments, and hands the remaining transactions with a count of unreadable rows
 * to the shared money code for filing. Because later steps look columns up only by the translated
 * names, a new language needs new entries in the name tables, not new parsing code.
 */
#include "pemrik_core/ingest/paypal.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace pemrik_core::ingest::paypal {
namespace {

// The column names PayPal writes in its languages, by the name they stand for.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"date", "date"},
    {"data", "date"},
    {"datum", "date"},
    {"fecha", "date"},
    {"time", "time"},
    {"hora", "time"},
    {"tijd", "time"},
    {"heure", "time"},
    {"orario", "time"},
    {"uhrzeit", "time"},
    {"timezone", "time zone"},
    {"zeitzone", "time zone"},
    {"time zone", "time zone"},
    {"zona horaria", "time zone"},
    {"fuseau horaire", "time zone"},
    {"fuso orario", "time zone"},
    {"tijdzone", "time zone"},
    {"name", "name"},
    {"nombre", "name"},
    {"nom", "name"},
    {"nome", "name"},
    {"naam", "name"},
    {"typ", "type"},
    {"type", "type"},
    {"tipo", "type"},
    {"description", "description"},
    {"beschreibung", "description"},
    {"descripci\u00f3n", "description"},
    {"omschrijving", "description"},
    {"status", "status"},
    {"\u00e9tat", "status"},
    {"stato", "status"},
    {"estado", "status"},
    {"currency", "currency"},
    {"w\u00e4hrung", "currency"},
    {"divisa", "currency"},
    {"devise", "currency"},
    {"valuta", "currency"},
    {"moneda", "currency"},
    {"gross", "gross"},
    {"brutto", "gross"},
    {"bruto", "gross"},
    {"lordo", "gross"},
    {"avant commission", "gross"},
    {"fee", "fee"},
    {"fees", "fee"},
    {"geb\u00fchr", "fee"},
    {"entgelt", "fee"},
    {"comisi\u00f3n", "fee"},
    {"commission", "fee"},
    {"tariffa", "fee"},
    {"kosten", "fee"},
    {"net", "net"},
    {"netto", "net"},
    {"neto", "net"},
    {"amount", "amount"},
    {"importe", "amount"},
    {"betrag", "amount"},
    {"montant", "amount"},
    {"importo", "amount"},
    {"bedrag", "amount"},
    {"total", "total"},
    {"transaction id", "transaction id"},
    {"transaktionscode", "transaction id"},
    {"codice transazione", "transaction id"},
    {"id. de transacci\u00f3n", "transaction id"},
    {"transactiereferentie", "transaction id"},
    {"num\u00e9ro de transaction", "transaction id"},
    {"item title", "item title"},
    {"artikelbezeichnung", "item title"},
    {"titre de l'objet", "item title"},
    {"titolo oggetto", "item title"},
    {"subject", "subject"},
    {"betreff", "subject"},
    {"objet", "subject"},
    {"oggetto", "subject"},
    {"note", "note"},
    {"nota", "note"},
    {"hinweis", "note"},
    {"from email address", "from email address"},
    {"absender e-mail-adresse", "from email address"},
    {"de l'adresse email", "from email address"},
    {"van e-mailadres", "from email address"},
    {"indirizzo email mittente", "from email address"},
    {"correo electr\u00f3nico del remitente", "from email address"},
    {"to email address", "to email address"},
    {"empf\u00e4nger e-mail-adresse", "to email address"},
    {"\u00e0 l'adresse email", "to email address"},
    {"indirizzo email destinatario", "to email address"},
    {"balance impact", "balance impact"},
    {"auswirkung auf guthaben", "balance impact"},
    {"impact sur le solde", "balance impact"},
    {"impatto sul saldo", "balance impact"},
};

// Kinds that move money between a person's own balances, or only hold it: never a payment.
constexpr std::string_view kNotPayments[] = {"currency conversion",
                                             "w\u00e4hrungsumrechnung",
                                             "conversi\u00f3n de divisas",
                                             "conversion de devise",
                                             "conversione",
                                             "valutaomrekening",
                                             "authorization",
                                             "autorisierung",
                                             "autorizaci\u00f3n",
                                             "autorisation",
                                             "autorizzazione",
                                             "account hold",
                                             "einbehaltung",
                                             "retenci\u00f3n",
                                             "card deposit",
                                             "bank deposit",
                                             "credit card deposit",
                                             "card withdrawal",
                                             "bankgutschrift",
                                             "kartengutschrift",
                                             "shopping cart"};

// Gives a header cell the key used in records. The cell is trimmed and lower-cased before the
// comparison, so the written names in the table must be lower case to match: " Brutto " becomes
// "brutto" and then "gross".
std::string canonical(std::string_view cell) {
  auto name = unicode::lower(unicode::trim(cell));
  for (const auto& [written, meant] : kNames)
    if (name == written) return std::string(meant);
  // An unknown column keeps its lower-cased name, so it stays in the record without disturbing the
  // known ones.
  return name;
}

// UTF-8 as it is; anything else is ISO-8859-1, each byte its own code point.
std::string decoded(std::string_view bytes) {
  // The byte order mark goes first, or it would stay glued to the first header cell and "date"
  // there would not be recognised.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  // The cast matters where char is signed: byte 0xE4 must arrive as 228 (U+00E4), not as a
  // negative number. Such a code point takes two bytes in UTF-8, hence the doubled reserve above.
  for (const char c : bytes) unicode::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The moment of a row in UTC, or none if the date or the clock is missing or can't be read. The
// date order comes from the caller because a text such as 03/04/2024 doesn't settle it alone.
std::optional<std::chrono::sys_seconds> time_of(const Record& record, dates::DateOrder order) {
  const auto date_text = money::field(record, {"date"});
  const auto clock_text = money::field(record, {"time"});
  if (!date_text || !clock_text) return std::nullopt;
  const auto day = dates::parse_day(*date_text, order);
  // The clock alone, read on a fixed day so the pattern reader checks its fields.
  const auto clock = dates::read_fixed("2000-01-01 " + *clock_text, "%Y-%m-%d %H:%M:%S");
  if (!day || !day->ok() || !clock) return std::nullopt;
  using namespace std::chrono;
  // Subtracting the same fixed day leaves only the time since midnight: "14:05:09" gives 50709
  // seconds, split below into 14, 5 and 9. The day here and the one in the text above must stay
  // equal.
  const auto of_day = clock->wall - local_days(year_month_day{year(2000), month(1), std::chrono::day(1)});
  const auto h = duration_cast<hours>(of_day);
  const auto m = duration_cast<minutes>(of_day - h);
  const auto s = duration_cast<seconds>(of_day - h - m);
  // The offset is how far the zone is ahead of UTC, so it is subtracted: 14:05:09 with an offset
  // of 3600 seconds is 13:05:09 UTC. A zone that is absent or not understood falls through to the
  // local reading below.
  if (const auto zone = money::field(record, {"time zone"}))
    if (const auto offset = dates::zone_offset(*zone)) return sys_days(*day) + of_day - seconds(*offset);
  const auto local = money::local(*day, static_cast<unsigned>(h.count()), static_cast<unsigned>(m.count()),
                                  static_cast<unsigned>(s.count()));
  if (!local) return std::nullopt;
  return *local;
}

}  // namespace

// The records below the first row that looks like a header; lines above it are passed over. The
// result is empty when no header is found, which the import relies on to tell a foreign CSV from a
// PayPal one.
std::vector<Record> rows_in(std::string_view bytes) {
  const auto rows = filing::doc::csv_rows(decoded(bytes));
  // Starts past the end as the "not found" value, so the record loop below doesn't run at all
  // without a header.
  std::size_t header = rows.size();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    std::vector<std::string> cells;
    for (const auto& cell : rows[i]) cells.push_back(canonical(cell));
    // Date and time alone would fit many CSV files, so a gross column is also asked for, or amount
    // and total together.
    if (has(cells, "date") && has(cells, "time") &&
        (has(cells, "gross") || (has(cells, "amount") && has(cells, "total")))) {
      header = i;
      names = std::move(cells);
      break;
    }
  }
  std::vector<Record> records;
  for (std::size_t i = header + 1; i < rows.size(); ++i) {
    Record record;
    // Stops at the shorter of header and row: a short row simply lacks its last fields, and cells
    // beyond the header are dropped.
    for (std::size_t c = 0; c < names.size() && c < rows[i].size(); ++c)
      record.emplace(names[c], std::string(unicode::trim(rows[i][c])));  // the leftmost of a repeated name wins
    records.push_back(std::move(record));
  }
  return records;
}

// Fails on the first file that can't be read, and before the drive is touched if no file holds a
// row under a known header. Other CSV files beside a real download do no harm, since they give
// empty tables.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto files = money::csv_files(picked);
  std::vector<std::vector<Record>> tables;
  bool any = false;
  for (const auto& name : files) {
    auto bytes = picked.read(name);
    if (!bytes) return fail(bytes.error());
    auto records = rows_in(*bytes);
    any = any || !records.empty();
    tables.push_back(std::move(records));
  }
  if (!any)
    return fail(error::Import{fmt::format("this doesn't look like a PayPal download: pick the Download.CSV from {}",
                                          hosts::kPayPalDownloads)});

  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;
  for (const auto& records : tables) {
    // All dates of one file are gathered before its rows are read, so that every row of it uses
    // the same order. Files are judged separately because their orders may differ.
    std::vector<std::string> date_texts;
    for (const auto& record : records)
      if (auto date = money::field(record, {"date"})) date_texts.push_back(std::move(*date));
    const auto order = dates::date_order(std::span<const std::string>(date_texts));
    for (const auto& record : records) {
      const auto kind = money::field(record, {"type", "description"});
      const auto kind_text = kind ? unicode::lower(*kind) : std::string();
      // Rows left out here and by the next two checks are dropped on purpose and don't add to the
      // skipped count.
      if (const auto impact = money::field(record, {"balance impact"});
          impact && unicode::ascii_iequal(*impact, "memo"))
        continue;
      // Matches anywhere in the lower-cased kind, so "General Currency Conversion" is caught by
      // "currency conversion". A row without type and description has an empty kind and passes.
      if (std::any_of(std::begin(kNotPayments), std::end(kNotPayments),
                      [&](std::string_view phrase) { return kind_text.find(phrase) != std::string::npos; }))
        continue;
      const auto status = money::field(record, {"status"});
      // A row with no status is kept.
      if (status && money::never_happened(*status)) continue;
      const auto at = time_of(record, order);
      const auto amount = money::amount_in(record, {"gross", "amount"});
      // Only a row that passed the filters but has no usable time or amount counts as skipped, and
      // that count goes into the filing below.
      if (!at || !amount) {
        ++skipped;
        continue;
      }
      money::Txn txn;
      txn.at = *at;
      txn.amount = *amount;
      // Must be set before the id further down, which contains the currency.
      txn.currency = money::field(record, {"currency"}).value_or("USD");
      txn.party = money::field(record, {"name"});
      // Without a name the other side's address stands in, chosen by sign: a negative amount went
      // out, so the receiver is the party; otherwise the sender is.
      if (!txn.party) txn.party = money::field(record, {*amount < 0 ? "to email address" : "from email address"});
      txn.note = money::field(record, {"item title", "subject", "note"});
      txn.kind = kind;
      txn.status = status;
      // The transaction id is joined with kind, currency and amount, so two rows that share it but
      // differ in one of these, such as -10 USD and 9 EUR, keep separate ids.
      if (const auto id = money::field(record, {"transaction id"}))
        txn.id = fmt::format("{} {} {} {}", *id, kind_text, txn.currency, money::shortest(*amount));
      // Kept without its sign, so a fee written as -0.59 is stored as 0.59.
      if (const auto fee = money::amount_in(record, {"fee"})) txn.fee = std::fabs(*fee);
      transactions.push_back(std::move(txn));
    }
  }

  const auto account = filing::account(target);
  // The folder is asked for only now, after all reading has succeeded, so a bad input fails before
  // this step.
  auto folder = filing::source_folder(drive, target.vault, "paypal", account);
  if (!folder) return fail(folder.error());
  return money::file_account(drive, *folder, fmt::format("paypal {} {}", target.vault, account), "PayPal", transactions,
                             skipped, "rows");
}

}  // namespace pemrik_core::ingest::paypal
