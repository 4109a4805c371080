/*
 * Checks how Venmo statements in CSV form are read. `read` looks for the header row, takes the
 * account's handle from a title above it and turns the rows into transactions, whether date and
 * time share a column or not. The tests compare each transaction as its key and its printed line,
 * so one string covers id, amount, direction and details.
 */
#include "pemrik_core/ingest/venmo.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using ingest::venmo::read;

// The key in front shows which row a line came from, and the order of the transactions is kept.
std::vector<std::string> lines_of(const ingest::venmo::Statement& statement) {
  std::vector<std::string> out;
  for (const auto& txn : statement.transactions) out.push_back(txn.key() + " " + txn.line());
  return out;
}

TEST(VenmoStatements, BothLayoutsGiveTransactionsByTheirIds) {
  // The sign picks the other party: money going out names To, or Destination when To is blank as
  // in 3002, and money coming in names From. Ids may be wrapped in quotes of their own, which are
  // removed: the CSV field of the first row reads "3001" with its quotes.
  const auto older = read(
      "Account Statement - (jdoe-77) - January 2024,,,,,,,,,\n"
      ",ID,Datetime,Type,Status,Note,From,To,Amount (total),Amount (fee),Destination\n"
      ",\"\"\"3001\"\"\",2024-01-05T10:00:00,Payment,Complete,Lunch,Jane,Al,- $12.50,,\n"
      ",3002,2024-01-06T11:00:00,Standard Transfer,Issued,,Jane,,- $40.00,$0.25,Bank of X\n"
      ",3003,2024-01-07T12:00:00,Payment,Complete,Rent share,Bo,Jane,+ $20.00,,\n"
      ",,,,,,,,\"In $0.00\",,\n"
      ",30x4,2024-01-07T12:00:00,Payment,Complete,,Bo,Jane,+ $1.00,,\n"
      ",3005,2024-01-08T12:00:00,Payment,Canceled,,Bo,Jane,+ $2.00,,\n"
      ",3006,2024-01-08,Payment,Complete,,Bo,Jane,+ $3.00,,\n"
      ",3007,2024-01-09T12:00:00,Payment,Pending,,Bo,Jane,1e400,,\n"
      ",3008,2024-01-09T12:00:00,Payment,Complete,,Bo,Jane,\u20ac5.00,,\n");
  ASSERT_TRUE(older.recognised);
  EXPECT_EQ(older.account, "jdoe-77");
  // Rows without a numeric id (the totals row and 30x4) and the canceled 3005 are left out without
  // being counted. The count is for rows that should have been transactions but couldn't be read;
  // 1e400 is too large for a double.
  EXPECT_EQ(older.skipped, 2u);  // 3006's datetime, 3007's amount
  EXPECT_EQ(lines_of(older), (std::vector<std::string>{
                                 "id|3001 **-12.50 USD** to **Al** \u00b7 Lunch \u00b7 payment",
                                 "id|3002 **-40.00 USD** to **Bank of X** \u00b7 standard transfer \u00b7 fee 0.25 USD",
                                 "id|3003 **+20.00 USD** from **Bo** \u00b7 Rent share \u00b7 payment",
                                 "id|3008 **+5.00 EUR** from **Bo** \u00b7 payment",
                             }));
  EXPECT_EQ(older.transactions[0].at, utc(2024, 1, 5, 10));

  // Here the month comes first and the time has its own column, so 01/31/2024 and 23:59:59 have to
  // be joined. An amount without a currency sign counts as USD, and with no title line there is no
  // account.
  const auto newer = read(
      "Transaction ID,Date,Time (UTC),Type,Status,Note,From,To,Amount (total)\n"
      "9001,01/31/2024,23:59:59,Payment,Complete,Late,Jane,Al,-12.5\n");
  ASSERT_EQ(newer.transactions.size(), 1u);
  EXPECT_EQ(newer.transactions[0].at, utc(2024, 1, 31, 23, 59, 59));
  EXPECT_EQ(newer.transactions[0].currency, "USD");
  EXPECT_FALSE(newer.account);
}

// Only the first parentheses count: "(Jane Doe)" has two words, and the "(jane)" after it isn't
// tried. A single letter is too short, blanks inside are trimmed, and a parenthesis that never
// closes gives no handle.
TEST(VenmoStatements, TheHandleIsOneWordInTheTitlesFirstParentheses) {
  // The leading newline ends the title, so that each case becomes a statement with one valid row.
  const auto header = std::string("\nID,Datetime,Amount (total)\n1,2024-01-05T10:00:00,1\n");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Account Statement - (jdoe-77) - January 2024", "jdoe-77"},
      {"Statement (Jane Doe) (jane)", std::nullopt},
      {"Statement (j)", std::nullopt},
      {"Statement ( ../up )", "../up"},
      {"Statement (open", std::nullopt},
  };
  for (const auto& [title, account] : cases) EXPECT_EQ(read(title + header).account, account) << title;
  // A statement is recognised by its id, time and amount columns together with at least one row
  // below them; the last text has the columns but no row.
  for (const char* other : {"", "ID,Datetime\n1,2024-01-05T10:00:00\n", "ID,Datetime,Amount (total)\n"})
    EXPECT_FALSE(read(other).recognised) << other;
}

}  // namespace
}  // namespace pemrik_core::testing
