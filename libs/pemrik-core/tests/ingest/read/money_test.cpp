/*
 * Checks how exported money records become drive documents, from raw text to a filed month.
 * Amounts, times and tables are parsed first, a `Txn` then supplies the printed line and the key
 * that identifies it, and `write` groups keyed transactions into monthly files. The parsing and
 * formatting checks need no drive, while the last one runs `write` twice over the same list to
 * show that a repeat leaves the files alone. Checks that depend on local time pin the zone first.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/money.hpp"

#include <cmath>

namespace pemrik_core::testing {
namespace {

using namespace ingest::money;

TEST(MoneyAmounts, ReadSignsSeparatorsAndCurrencies) {
  struct Case {
    const char* text;
    double amount;
    std::optional<std::string> currency;
  };
  // Separators are judged by position and count. With both kinds present the last one marks the
  // decimals, so "1.234,56" is 1234.56. A lone comma before three digits groups thousands ("1,234"
  // is 1234), before one digit it is a decimal comma ("12,5" is 12.5), and a repeated comma is
  // grouping whatever the group sizes ("1,234,56" is 123456). A lower-case code such as "usd"
  // still leaves the number readable but yields no currency.
  const std::vector<Case> cases = {
      {"-$1,234.56", -1234.56, "USD"},
      {"($1,234.56)", -1234.56, "USD"},
      {"1,234.56 USD-", -1234.56, "USD"},
      {"1.234,56 \u20ac", 1234.56, "EUR"},
      {"12,5", 12.5, std::nullopt},
      {"1,234", 1234, std::nullopt},
      {"1,234,56", 123456, std::nullopt},
      {"\u2212\u00a37", -7, "GBP"},
      {"US$ 5", 5, "USD"},
      {"usd 5", 5, std::nullopt},
      {"CHF 5.00", 5, "CHF"},
      // A minus between the currency sign and the digits is money that left.
      {"$-12.00", -12, "USD"},
      {"USD -3.50", -3.5, "USD"},
      {"-0.00", 0, std::nullopt},
      // Letters straight after the digits are a currency, not an exponent.
      {"12EUR", 12, "EUR"},
      {"3e EUR", 3, "EUR"},
  };
  for (const auto& c : cases) {
    auto read = parse_amount(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_DOUBLE_EQ(read->first, c.amount) << c.text;
    EXPECT_EQ(read->second, c.currency) << c.text;
  }
  // Exponent forms and numbers no double holds are unreadable, never their digits alone.
  const std::string huge = "1" + std::string(400, '0');
  // The braced list deduces one element type, so the long string has to join the literals as a
  // `const char*`.
  for (const std::string text : {"", "n/a", "\u2014", "1.2.3", "nan", "inf", "-inf", "1e400", "1E400 USD",
                                 "2.5e-3", "$1e+5", huge.c_str()})
    EXPECT_FALSE(parse_amount(text)) << text;
  // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the table above cannot tell whether the sign
  // was dropped.
  EXPECT_FALSE(std::signbit(parse_amount("-0.00")->first));
}

TEST(MoneyAmounts, LinesAndKeys) {
  Txn coffee{.at = utc(2024, 5, 1, 9, 30), .amount = -12.5, .currency = "USD", .party = "Alice", .note = "Coffee",
             .kind = "Payment", .status = "Pending", .fee = 0.3};
  // The sign picks the wording: money out goes "to" the party, money in comes "from" it. Kind and
  // status are printed in lower case, and the fee borrows the transaction's currency.
  EXPECT_EQ(coffee.line(), "**-12.50 USD** to **Alice** \u00b7 Coffee \u00b7 payment \u00b7 fee 0.30 USD \u00b7 pending");
  EXPECT_EQ(coffee.key(), "1714555800|-12.50|USD|Alice|Coffee");
  coffee.id = "  T-1 ";
  // An id, once trimmed, replaces the whole composite key, so later changes to amount or note do
  // not change the identity.
  EXPECT_EQ(coffee.key(), "id|T-1");

  Txn refund{.day = std::chrono::year_month_day{std::chrono::year(2024), std::chrono::month(5), std::chrono::day(2)},
             .amount = -0.0, .currency = "EUR", .party = "  Big  *Shop* ", .status = " Completed ", .fee = 0.004};
  // Negative zero counts as money in. The fee of 0.004 rounds to 0.00 and is left out, as is the
  // completed status. Spaces and asterisks in the party are cleaned for the line, whereas the key
  // below keeps the party exactly as given.
  EXPECT_EQ(refund.line(), "**+0.00 EUR** from **Big Shop**");
  EXPECT_EQ(refund.key(), "2024-05-02|+0.00|EUR|  Big  *Shop* |");
  Txn fee_only{.amount = 3, .currency = "GBP", .fee = -1.5};
  EXPECT_EQ(fee_only.line(), "**+3.00 GBP** \u00b7 fee 1.50 GBP");
  // The double nearest 2.345 lies slightly above it and rounds up, while 0.125 is exact, so the
  // tie goes to the even digit.
  EXPECT_EQ(amount_text(2.345), "+2.35");
  EXPECT_EQ(amount_text(0.125), "+0.12");
}

TEST(MoneyAmounts, StatusesThatNeverHappened) {
  EXPECT_TRUE(never_happened("  Cancelled "));
  EXPECT_TRUE(never_happened("reversed_before_settlement"));
  EXPECT_FALSE(never_happened("refunded"));
}

TEST(MoneyTimes, ZonesOffsetsAndLocalTime) {
  // POSIX zone strings count westward, so "XYZ-2" is two hours ahead of UTC: 09:30 with no zone,
  // or with the local abbreviation XYZ, is 07:30 UTC.
  ScopedZone zone("XYZ-2");
  struct Case {
    const char* text;
    std::optional<std::chrono::sys_seconds> at;
  };
  const std::vector<Case> cases = {
      // Written with Z: UTC, with or without fractions of a second.
      {"2024-05-01T09:30:00Z", utc(2024, 5, 1, 9, 30)},
      {"2024-05-01T09:30:00.123Z", utc(2024, 5, 1, 9, 30)},
      {"2024-05-01 09:30 PST", utc(2024, 5, 1, 17, 30)},
      {"2024-05-01 09:30:00 XYZ", utc(2024, 5, 1, 7, 30)},
      {"2024-05-01 09:30:00", utc(2024, 5, 1, 7, 30)},
      {"2024-05-01T09:30:00.5", utc(2024, 5, 1, 7, 30)},
      {"2024-02-30 09:30", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-05-01 25:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_with_zone(c.text), c.at) << c.text;
}

TEST(MoneyTables, HeaderRowIsFoundBelowNotes) {
  // The header is the first row holding the wanted columns, compared without regard to case or
  // padding. Record names come out in lower case, and a short row simply lacks its missing
  // columns.
  const auto records = table("Statement for May\n\nDate, Amount ,Name\n2024-05-01, -3.00 ,Bob\n2024-05-02\n",
                             {"date", "AMOUNT"});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (Record{{"date", "2024-05-01"}, {"amount", "-3.00"}, {"name", "Bob"}}));
  EXPECT_EQ(records[1], (Record{{"date", "2024-05-02"}}));
  EXPECT_TRUE(table("a,b\n1,2\n", {"c"}).empty());
  // A blank value counts as absent, so the next name in the list is tried.
  EXPECT_EQ(field(Record{{"date", "  "}, {"time", "09:30"}}, {"date", "time"}), "09:30");
  EXPECT_FALSE(field(Record{}, {"date"}));
}

class MoneyWrite : public DriveTest {};

TEST_F(MoneyWrite, FilesEveryDatedTransactionOnce) {
  ScopedZone zone("UTC0");
  // Two entries share the id "a", and the later one wins with -6.00. The entry with a day but no
  // time is filed without a clock time, and the last has neither, so it is left out: four go in,
  // two are filed.
  std::vector<Txn> txns = {
      {.id = "a", .at = utc(2024, 5, 1, 9), .amount = -5, .currency = "USD", .party = "Cafe"},
      {.id = "a", .at = utc(2024, 5, 1, 9), .amount = -6, .currency = "USD", .party = "Cafe"},
      {.day = std::chrono::year_month_day{std::chrono::year(2024), std::chrono::month(5), std::chrono::day(3)},
       .amount = 100, .currency = "USD", .party = "Work"},
      {.amount = 1, .currency = "USD"},
  };
  filing::Report report;
  auto filed = write(drive(), path_of("/persona/money"), "pay", "Payments", "PayApp", txns, report);
  ASSERT_TRUE(filed) << filed.error().message();
  EXPECT_EQ(*filed, 2u);
  EXPECT_EQ(read_file(root() / "persona/money/2024-05.md"),
            "---\nservice: \"PayApp\"\nmonth: \"2024-05\"\nentries: 2\n---\n\n# Payments \u2014 May 2024\n\n"
            "## Wednesday 1 May\n\n- 09:00 \u00b7 **-6.00 USD** to **Cafe**\n\n"
            "## Friday 3 May\n\n- **+100.00 USD** from **Work**\n");
  const auto before = snapshot(root());
  filing::Report again;
  EXPECT_EQ(write(drive(), path_of("/persona/money"), "pay", "Payments", "PayApp", txns, again).value_or(0), 2u);
  // The returned count is of transactions, the report's is of documents: two transactions share
  // one month file.
  EXPECT_EQ(again.unchanged, 1u);
  EXPECT_EQ(snapshot(root()), before);
}

}  // namespace
}  // namespace pemrik_core::testing
