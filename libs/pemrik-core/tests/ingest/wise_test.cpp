/*
 * Feeds small CSV texts to ingest::wise::read and compares the whole outcome: the detected kind,
 * the number of skipped rows and the transactions in order. Nearly every row stands for a rule of
 * its own, so a changed rule shows up as a missing, extra or altered line. lines_of flattens the
 * transactions for that comparison. The statement test sets a time zone first, because statement
 * times are local, while the history times are compared as UTC.
 */
#include "pemrik_core/ingest/wise.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using ingest::wise::Kind;

// Puts the key in front of the rendered line, so one comparison also catches a change in a
// transaction's identity. Keys differ by id: TRANSFER-5 stands alone, while 77 also carries its
// direction and amount, "out 10".
std::vector<std::string> lines_of(const ingest::wise::File& file) {
  std::vector<std::string> out;
  for (const auto& txn : file.transactions) out.push_back(txn.key() + " " + txn.line());
  return out;
}

TEST(WiseFiles, TransferHistoryTakesTheSideOfItsDirection) {
  const auto history = ingest::wise::read(
      "ID,Status,Direction,Created on,Finished on,Source fee amount,Source fee currency,Target fee amount,"
      "Target fee currency,Source name,Source amount (after fees),Source currency,Target name,"
      "Target amount (after fees),Target currency,Exchange rate,Reference,Batch\n"
      "123456789,COMPLETED,OUT,2024-01-05 10:00:00,2024-01-05 "
      "10:05:00,1.20,EUR,,,Me,100,EUR,Landlord,98,GBP,0.98,Rent,\n"
      "TRANSFER-5,PROCESSING,IN,2024-01-06 10:00:00,,,,0.50,GBP,Ann,52,EUR,Me,50,GBP,1,,\n"
      "77,REFUNDED,OUT,2024-01-07 10:00:00,,,,,,Me,10,EUR,Shop,10,EUR,1,,\n"
      "78,CANCELLED,OUT,2024-01-07 10:00:00,,,,,,Me,10,EUR,Shop,10,EUR,1,,\n"
      "79,COMPLETED,NEUTRAL,2024-01-07 10:00:00,,,,,,Me,10,EUR,Me,10,EUR,1,,\n"
      "80,COMPLETED,OUT,2024-01-07 10:00:00,,,,,,Me,0,EUR,Shop,0,EUR,1,,\n"
      "81,COMPLETED,OUT,07-01-2024 10:00:00,,,,,,Me,10,EUR,Shop,10,EUR,1,,\n"
      "82,COMPLETED,IN,2024-01-07 10:00:00,,,,,,Me,10,EUR,Shop,inf,EUR,1,,\n");
  EXPECT_EQ(history.kind, Kind::history);
  // Eight rows go in and three come out, yet two are counted as skipped, not five: a cancelled,
  // neutral or zero transfer is left out on purpose, unlike a row whose date or amount can't be
  // read.
  EXPECT_EQ(history.skipped, 2u);
  // OUT takes the source amount, fee and target name (100 EUR, 1.20 EUR, Landlord); IN takes the
  // target amount, fee and source name (50 GBP, 0.50 GBP, Ann).
  EXPECT_EQ(lines_of(history),
            (std::vector<std::string>{
                "id|123456789 out 100 **-100.00 EUR** to **Landlord** \u00b7 Rent \u00b7 transfer \u00b7 fee 1.20 EUR",
                "id|TRANSFER-5 **+50.00 GBP** from **Ann** \u00b7 transfer \u00b7 fee 0.50 GBP \u00b7 processing",
                "id|77 out 10 **-10.00 EUR** to **Shop** \u00b7 refund",
            }));
  EXPECT_EQ(history.transactions[0].at, utc(2024, 1, 5, 10, 5));  // finished, not created
}

TEST(WiseFiles, StatementRowsAreTimedLocallyOrFiledByDay) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const auto statement = ingest::wise::read(
      "\"TransferWise ID\",Date,\"Date Time\",Amount,Currency,Description,\"Payment Reference\",\"Running Balance\","
      "\"Exchange From\",\"Exchange To\",\"Exchange Rate\",\"Payer Name\",\"Payee Name\",\"Payee Account Number\","
      "Merchant,\"Card Last Four Digits\",\"Card Holder Full Name\",Attachment,Note,\"Total fees\","
      "\"Exchange To Amount\",\"Transaction Type\",\"Transaction Details Type\"\n"
      "CARD-1,05-01-2024,05-01-2024 14:30:00.123,-4.50,EUR,Card transaction,,95.50,,,,,,,Coffee Shop,1234,Me,,,0.00,,"
      "DEBIT,CARD\n"
      "TRANSFER-9,06-01-2024,bad,20.00,EUR,Received money,Thanks,115.50,,,,Ann,,,,,,,,0.10,,CREDIT,MONEY_ADDED\n"
      "BALANCE-1,06-01-2024,06-01-2024 10:00:00,5.00,EUR,Moved,,,,,,,,,,,,,,,,CREDIT,\n"
      "X-2,06-01-2024,06-01-2024 10:00:00,-5.00,EUR,Converted,,,,,,,,,,,,,,,,DEBIT,CONVERSION\n"
      "SOLO,07-01-2024,07-01-2024 09:00:00,-1.00,EUR,Wise fee,,,,,,,,,,,,,,,,DEBIT,\n"
      "CARD-3,,,-1.00,EUR,Lost,,,,,,,,,,,,,,,,DEBIT,CARD\n");
  EXPECT_EQ(statement.kind, Kind::statement);
  // CARD-3 has no date at all and is counted. BALANCE-1 and the conversion X-2 are missing from
  // the lines below without being counted.
  EXPECT_EQ(statement.skipped, 1u);
  EXPECT_EQ(lines_of(statement),
            (std::vector<std::string>{
                "id|CARD-1 EUR -4.5 2024-01-05 **-4.50 EUR** to **Coffee Shop** \u00b7 card",
                "id|TRANSFER-9 **+20.00 EUR** from **Ann** \u00b7 Thanks \u00b7 money_added \u00b7 fee 0.10 EUR",
                "id|SOLO EUR -1 2024-01-07 **-1.00 EUR** \u00b7 Wise fee",
            }));
  // 14:30 in January is one hour ahead of UTC in this zone, hence 13:30.
  EXPECT_EQ(statement.transactions[0].at, utc(2024, 1, 5, 13, 30));
  EXPECT_FALSE(statement.transactions[1].at);  // an unreadable time: a whole-day entry
  EXPECT_EQ(statement.transactions[1].day,
            (std::chrono::year_month_day{std::chrono::year(2024), std::chrono::month(1), std::chrono::day(6)}));

  // The header alone decides the kind: German column names are told apart, and a header without
  // amount columns is no history.
  EXPECT_EQ(ingest::wise::read("ID,Status,Richtung,Quellbetrag\n1,COMPLETED,OUT,10\n").kind, Kind::german_history);
  EXPECT_EQ(ingest::wise::read("ID,Status,Direction\n1,COMPLETED,OUT\n").kind, Kind::other);
}

}  // namespace
}  // namespace pemrik_core::testing
