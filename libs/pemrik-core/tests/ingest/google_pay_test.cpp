/*
 * Imports small hand-written Google Pay archives through the "google-pay" connector and checks the
 * monthly Markdown ledger that comes out. Two CSV tables with different columns and an activity
 * file in JSON all feed the same month, each with its own way of stating amount, direction and
 * payee. The single test checks the lines that must appear, the names that must not, a repeated
 * import, and finally picks that are refused and must leave the drive as it was.
 */
#include "pemrik_core/ingest/google_pay.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

class PayImport : public DriveTest {
protected:
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "google-pay", file, filing::Target{"persona", std::nullopt});
  }
  // The key is a year and month such as "2024-05", which is also the name of the file.
  std::string month(std::string_view key) const {
    return read_file(root() / "persona/google-pay/me/transactions" / (std::string(key) + ".md"));
  }
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

// Amounts here have no sign, so the direction comes from the description: a purchase is written as
// -11.99, a refund as +5.00. The canceled row, the zero amount and the row without a time must not
// reach the ledger.
const char* kPurchases =
    "Time,Transaction ID,Description,Product,Payment method,Status,Amount\n"
    "2024-05-01T10:00:00Z,GPA.1,Play purchase,YouTube Premium,Visa,Complete,USD 11.99\n"
    "2024-05-02T10:00:00Z,GPA.2,Play purchase,Game,Visa,canceled,USD 5.00\n"
    "2024-05-03T10:00:00Z,GPA.3,Refund of a purchase,Game,Visa,Complete,USD 5.00\n"
    "2024-05-04T10:00:00Z,GPA.4,Play purchase,Free,Visa,Complete,USD 0.00\n"
    ",GPA.5,Play purchase,Game,Visa,Complete,USD 1.00\n";
// These amounts carry their own sign. The pending request has none and is left out, since no money
// has moved.
const char* kMoney =
    "Time,Transaction ID,Description,Memo,Amount,Status\n"
    "2024-05-05T10:00:00Z,M1,Received money from Sam,,+5.00 EUR,Completed\n"
    "2024-05-06T10:00:00Z,M2,Request from Ann,,5.00 EUR,Pending\n"
    "2024-05-07T10:00:00Z,M3,Sent money to Bo,Lunch,-3.00 EUR,Completed\n";
// Titles are all there is to parse: the verb gives the direction, the words after it the amount
// and the other party. For "Used Google Pay at" the amount has to come from the details, so the
// entry that lists just a card can't be booked.
const char* kActivity = R"([
  {"title":"Used Google Pay at Corner Café","time":"2024-05-08T10:00:00Z","details":[{"name":"Estimated amount: €4.20"}]},
  {"title":"Used Google Pay at Nowhere","time":"2024-05-08T11:00:00Z","details":[{"name":"Card: Visa"}]},
  {"title":"Paid €12.00 to Sam using Visa","time":"2024-05-09T10:00:00Z"},
  {"title":"Received €5 from Sam","time":"2024-05-10T10:00:00Z","details":[{"name":"Details:Details: Pending"}]},
  {"title":"Added €50 to Google Pay balance","time":"2024-05-11T10:00:00Z"},
  {"title":"Requested €5 from Sam","time":"2024-05-12T10:00:00Z"},
  {"title":"Paid €1 to Sam"}])";

TEST_F(PayImport, TablesAndActivityBecomeOneMoneyLedger) {
  const std::vector<std::pair<std::string, std::string>> takeout = {
      {"Takeout/Google Pay/Google transactions/transactions_1.csv", kPurchases},
      {"Takeout/Google Pay/Money sends and requests/Money sends and requests.csv", kMoney},
      {"Takeout/Google Pay/My Activity/My Activity.json", kActivity},
      {"Takeout/Other/Deep/My Activity.json", R"([{"title":"Paid €99 to Nobody","time":"2024-05-01T00:00:00Z"}])"}};
  auto report = run(takeout);
  ASSERT_TRUE(report) << report.error().message();
  // More than two entries are left out, but canceled, free and merely requested ones don't count
  // here, as their dates and amounts are readable.
  EXPECT_EQ(report->warnings, std::vector<std::string>{"2 entries without a readable date or amount were skipped"});
  const auto may = month("2024-05");
  // Symbols become codes with two decimals, so "€5" is written as 5.00 EUR. A pending receipt is
  // kept and labeled, and a top-up is booked as money going out to the balance.
  for (const auto* line : {"- 10:00 · **-11.99 USD** to **YouTube Premium** · Play purchase · purchase\n",
                           "- 10:00 · **+5.00 USD** from **Game** · Refund of a purchase · purchase\n",
                           "- 10:00 · **+5.00 EUR** from **Sam** · payment\n",
                           "- 10:00 · **-3.00 EUR** to **Bo** · Lunch · payment\n",
                           "- 10:00 · **-4.20 EUR** to **Corner Café** · estimated amount · payment\n",
                           "- 10:00 · **-12.00 EUR** to **Sam** · payment\n",
                           "- 10:00 · **+5.00 EUR** from **Sam** · payment · pending\n",
                           "- 10:00 · **-50.00 EUR** to **Google Pay balance** · top-up\n"})
    EXPECT_NE(may.find(line), std::string::npos) << line << may;
  // "Nobody" is in an activity file under Takeout/Other, which must not be read when the archive
  // has a Google Pay folder.
  for (const auto* absent : {"Ann", "Nowhere", "Nobody", "Requested", "Free", "canceled"})
    EXPECT_EQ(may.find(absent), std::string::npos) << absent;

  const auto before = snapshot(root());
  ASSERT_TRUE(run(takeout));
  EXPECT_EQ(snapshot(root()), before);

  const auto after = snapshot(root());
  // The first table has no Time column, the second has neither a description nor a status, and the
  // third pick is an empty activity file outside any Google Pay folder.
  for (const auto& members : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"Takeout/Google Pay/x.csv", "Description,Amount,Status\nx,1.00,ok\n"}},
           {{"Takeout/Google Pay/y.csv", "Time,Amount,Note\n2024-05-01,1.00,x\n"}},
           {{"a/b/My Activity.json", "[]"}}}) {
    auto refused = run(members);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "this doesn't look like Google Pay in a Takeout: choose Google Pay on takeout.google.com and pick the .zip");
  }
  // One comparison after the loop covers all three refusals, since a write by any of them would
  // still show.
  EXPECT_EQ(snapshot(root()), after);
}

}  // namespace
}  // namespace pemrik_core::testing
