/*
 * Checks that a Cash App activity CSV becomes transactions with the right key, line and instant.
 * One sample covers the rows that are kept, the rows that are dropped and those added to the
 * skipped count, and two short headers check that other CSV files are not taken for this export.
 */
#include "pemrik_core/ingest/cashapp.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

TEST(CashAppActivity, RowsBecomeTransactionsAndTheRestIsDroppedOrCounted) {
  ScopedZone zone("UTC0");
  // Ten rows come in, three become transactions and two are counted as skipped, so the other five
  // go without a trace. Among the rows left out are an unfinished or failed payment, a notice, a
  // zero amount, a date that does not read and an amount of "nan".
  const auto activity = ingest::cashapp::read(
      "Transaction ID,Date,Transaction Type,Currency,Amount,Fee,Net Amount,Asset Type,Asset Price,Asset Amount,"
      "Status,Notes,Name of sender/receiver,Account\n"
      "#abc123,2024-01-05 14:03:22 EST,Cash Card Debit,USD,-$12.50,$0,-$12.50,,,,COMPLETE,Lunch,Cafe,Visa\n"
      "#def,2024-01-05 14:03:22,Sent P2P,EUR,$5.00,$0.10,$4.90,,,,Complete,,Ann,\n"
      "g1,2024-01-06 10:00:00 EST,,USD,$100.00,$1.00,$99.00,BTC,40000,0.0025,COMPLETE,,,\n"
      "g2,2024-01-06 10:00:00 EST,Sent P2P,USD,$1.00,,,,,,pending,,Bo,\n"
      "g3,2024-01-06 10:00:00 EST,Sent P2P,USD,$1.00,,,,,,FAILED,,Bo,\n"
      "g4,2024-01-06 10:00:00 EST,Account Notifications,USD,$0,,,,,,,,,\n"
      "g5,2024-01-06 10:00:00 EST,Received P2P,USD,$0.00,,,,,,COMPLETE,,Bo,\n"
      "g6,yesterday,Received P2P,USD,$2.00,,,,,,COMPLETE,,Bo,\n"
      "g7,2024-01-06 10:00:00 EST,Received P2P,USD,nan,,,,,,COMPLETE,,Bo,\n"
      "g8,2024-01-06 10:00:00 EST,Received P2P,USD,,,,,,,WAITING_ON_EXTERNAL,,Bo,\n");
  ASSERT_TRUE(activity.recognised);
  EXPECT_EQ(activity.skipped, 2u);
  std::vector<std::string> got;
  for (const auto& txn : activity.transactions) got.push_back(txn.key() + " " + txn.line());
  // The sign of Amount picks "to" or "from", not the type: "Sent P2P" with +5.00 reads "from".
  // Amount is shown before the fee, so g1 says 100.00 with the fee apart and not the net 99.00,
  // and a fee of zero is left out. With no type given, g1 is named after its asset. The "#" is cut
  // from the key.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "id|abc123 **-12.50 USD** to **Cafe** \u00b7 Lunch \u00b7 cash card debit",
                     "id|def **+5.00 EUR** from **Ann** \u00b7 sent p2p \u00b7 fee 0.10 EUR",
                     "id|g1 **+100.00 USD** \u00b7 btc sale \u00b7 fee 1.00 USD",
                 }));
  // EST is five hours behind UTC, so 14:03:22 becomes 19:03:22.
  EXPECT_EQ(activity.transactions[0].at, utc(2024, 1, 5, 19, 3, 22));
  EXPECT_EQ(activity.transactions[1].at, utc(2024, 1, 5, 14, 3, 22));  // no zone word: local time

  // Sharing a few column names is not enough to be recognised.
  for (const char* other : {"Date,Amount,Status\n2024-01-05 14:03:22,1,COMPLETE\n",
                            "Transaction Type,Net Amount,Name of sender/receiver\n"})
    EXPECT_FALSE(ingest::cashapp::read(other).recognised) << other;
}

}  // namespace
}  // namespace pemrik_core::testing
