/*
 * Checks the import of PayPal activity downloads, from recognising the header row to the monthly
 * ledger documents. One test gives CSV text straight to the row reader. The others write files
 * into a temporary folder, run the whole import on a drive and read a month's document or a
 * snapshot of the drive. Imports within one test share the drive, so repeated and overlapping
 * downloads can be checked.
 */
#include "pemrik_core/ingest/paypal.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using ingest::paypal::rows_in;

class PayPalImport : public DriveTest {
protected:
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& files) {
    // Each call makes a new folder, pick0, pick1 and so on. Files of an earlier call are therefore
    // not picked again, and a repeated row must be recognised although it comes from another path.
    const auto folder = picks_.path() / ("pick" + std::to_string(count_++));
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
    return connectors::import(drive(), "paypal", folder, filing::Target{"persona", std::nullopt});
  }
  // The key is a year and month such as "2024-05", the name of one ledger document.
  std::string month(std::string_view key) const {
    return read_file(root() / "persona/paypal/me/transactions" / (std::string(key) + ".md"));
  }
  // Ledger times and the choice of the month follow the local zone, so it is fixed to UTC unless a
  // test sets another.
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

// A byte-order mark and two lines of preamble stand before the header row. T1 to T3 are ordinary
// payments. T4 is a currency conversion, T5 has a memo as its balance impact and T6 was denied;
// these are left out without a warning. T7 has a time without seconds, T8 an amount that is no
// number and T9 one too large to hold; these three are counted as unreadable. The text ends in a
// line break, so a test can append a row.
const char* kEnglish =
    "\xEF\xBB\xBF\"Activity report\"\n"
    "\"generated for you\",\"\"\n"
    "\"Date\",\"Time\",\"TimeZone\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Fee\",\"Net\","
    "\"From Email Address\",\"To Email Address\",\"Transaction ID\",\"Item Title\",\"Balance Impact\"\n"
    "\"05/13/2024\",\"09:30:00\",\"UTC\",\"Alice\",\"Express Checkout Payment\",\"Completed\",\"USD\",\"-12.50\","
    "\"-0.30\",\"-12.80\",\"me@x.org\",\"alice@x.org\",\"T1\",\"Coffee\",\"Debit\"\n"
    "\"05/14/2024\",\"10:00:00\",\"UTC\",\"\",\"General Payment\",\"Pending\",\"USD\",\"-5.00\",\"0\",\"-5.00\","
    "\"me@x.org\",\"shop@x.org\",\"T2\",\"\",\"Debit\"\n"
    "\"05/15/2024\",\"11:00:00\",\"UTC\",\"\",\"General Payment\",\"Completed\",\"USD\",\"7.00\",\"0\",\"7.00\","
    "\"friend@x.org\",\"me@x.org\",\"T3\",\"\",\"Credit\"\n"
    "\"05/16/2024\",\"11:00:00\",\"UTC\",\"\",\"General Currency Conversion\",\"Completed\",\"USD\",\"-7.00\",\"0\","
    "\"-7.00\",\"\",\"\",\"T4\",\"\",\"Debit\"\n"
    "\"05/17/2024\",\"11:00:00\",\"UTC\",\"Bo\",\"General Payment\",\"Completed\",\"USD\",\"-1.00\",\"0\",\"-1.00\","
    "\"\",\"\",\"T5\",\"\",\"memo\"\n"
    "\"05/18/2024\",\"11:00:00\",\"UTC\",\"Cy\",\"General Payment\",\"Denied\",\"USD\",\"-2.00\",\"0\",\"-2.00\","
    "\"\",\"\",\"T6\",\"\",\"Debit\"\n"
    "\"05/19/2024\",\"10:05\",\"UTC\",\"Di\",\"General Payment\",\"Completed\",\"USD\",\"-3.00\",\"0\",\"-3.00\","
    "\"\",\"\",\"T7\",\"\",\"Debit\"\n"
    "\"05/20/2024\",\"10:05:00\",\"UTC\",\"Ed\",\"General Payment\",\"Completed\",\"USD\",\"nan\",\"0\",\"0\","
    "\"\",\"\",\"T8\",\"\",\"Debit\"\n"
    "\"05/21/2024\",\"10:05:00\",\"UTC\",\"Fi\",\"General Payment\",\"Completed\",\"USD\",\"1e400\",\"0\",\"0\","
    "\"\",\"\",\"T9\",\"\",\"Debit\"\n";

TEST(PayPalRows, HeadersInTheirLanguagesAndEncodings) {
  const auto english = rows_in(kEnglish);
  // All nine rows come back here, including those the import later leaves out: the reader only
  // finds the header and names the columns.
  ASSERT_EQ(english.size(), 9u);
  EXPECT_EQ(english[0].at("gross"), "-12.50");
  // Columns are looked up by one common name, whatever the header wrote: "TimeZone" becomes "time
  // zone", and "Brutto" below becomes "gross".
  EXPECT_EQ(english[0].at("time zone"), "UTC");

  // ISO-8859-1 bytes: "Währung" and "Gebühr" with one byte for each accented letter.
  const auto german = rows_in(
      "Datum,Uhrzeit,Zeitzone,Name,Typ,Status,W\xE4hrung,Brutto,Geb\xFChr,Netto,Transaktionscode\n"
      "31.01.2024,23:30:00,PST,M\xFCller,Zahlung,Abgeschlossen,EUR,\"-12,50\",\"-0,30\",\"-12,80\",G1\n");
  ASSERT_EQ(german.size(), 1u);
  EXPECT_EQ(german[0].at("name"), "M\u00fcller");
  EXPECT_EQ(german[0].at("currency"), "EUR");
  // Values keep their own notation; the decimal comma is not converted at this stage.
  EXPECT_EQ(german[0].at("fee"), "-0,30");

  // The leftmost of two columns that mean the same wins.
  const auto twice = rows_in("Date,Time,Gross,Brutto\n1/1/2024,00:00:00,1,2\n");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].at("gross"), "1");

  // Date, time and a single amount column are too common to prove a PayPal file, and a header
  // without rows gives nothing.
  for (const char* not_paypal : {"Date,Time,Amount\n1/1/2024,00:00:00,1\n", "Date,Time,Gross\n", "", "\"unclosed"})
    EXPECT_TRUE(rows_in(not_paypal).empty()) << not_paypal;
  // "Amount" is accepted once "Total" stands beside it.
  EXPECT_EQ(rows_in("Date,Time,Amount,Total\n1/1/2024,00:00:00,1,1\n").size(), 1u);
}

TEST_F(PayPalImport, DownloadsBecomeAMoneyLedgerOnceEach) {
  // The pick mixes two languages, a file with just four columns and a text file. The text file has
  // a valid header but is not read for its extension, so its 9.00 must not appear.
  const std::vector<std::pair<std::string, std::string>> pick = {
      {"Download.CSV", kEnglish},
      {"german.csv",
       "Datum,Uhrzeit,Zeitzone,Name,Typ,Status,W\xE4hrung,Brutto,Geb\xFChr,Netto,Transaktionscode\n"
       "31.01.2024,23:30:00,PST,M\xFCller,Zahlung,Abgeschlossen,EUR,\"-12,50\",\"-0,30\",\"-12,80\",G1\n"},
      {"plain.csv", "Date,Time,Name,Gross\n5/22/2024,08:00:00,Gus,4.00\n"},
      {"notes.txt", "Date,Time,Gross\n5/10/2024,08:00:00,9.00\n"}};
  auto report = run(pick);
  ASSERT_TRUE(report) << report.error().message();
  // T7, T8 and T9 make up the three.
  EXPECT_EQ(report->warnings, std::vector<std::string>{"3 rows without a readable date or amount were skipped"});
  EXPECT_TRUE(report->info.empty());
  const auto may = month("2024-05");
  // The sign decides between "to" and "from". Where the name is empty the other side's e-mail
  // address stands in for it. A fee is shown without its sign and left out when zero, a completed
  // status is not mentioned, and a missing currency is shown as USD.
  for (const auto* line : {"- 09:30 \u00b7 **-12.50 USD** to **Alice** \u00b7 Coffee \u00b7 express checkout payment "
                           "\u00b7 fee 0.30 USD\n",
                           "- 10:00 \u00b7 **-5.00 USD** to **shop@x.org** \u00b7 general payment \u00b7 pending\n",
                           "- 11:00 \u00b7 **+7.00 USD** from **friend@x.org** \u00b7 general payment\n",
                           "- 08:00 \u00b7 **+4.00 USD** from **Gus**\n"})
    EXPECT_NE(may.find(line), std::string::npos) << line << may;
  // "7.00 USD** to" would be the currency conversion T4, while T3 with the same amount is a
  // payment received.
  for (const auto* absent : {"**Bo**", "**Cy**", "**Di**", "**Ed**", "**Fi**", "9.00", "7.00 USD** to"})
    EXPECT_EQ(may.find(absent), std::string::npos) << absent << may;
  // 23:30 Pacific on 31 January is the next morning in UTC.
  EXPECT_NE(
      month("2024-02").find("- 07:30 \u00b7 **-12.50 EUR** to **M\u00fcller** \u00b7 zahlung \u00b7 fee 0.30 EUR"),
      std::string::npos)
      << month("2024-02");

  // A second import of the same files has to leave every file of the drive as it was.
  const auto before = snapshot(root());
  ASSERT_TRUE(run(pick));
  EXPECT_EQ(snapshot(root()), before);

  // An overlapping later download adds only its new row.
  auto overlap =
      run({{"Download.CSV", std::string(kEnglish) +
                                "\"05/28/2024\",\"12:00:00\",\"UTC\",\"Hal\",\"General Payment\","
                                "\"Completed\",\"USD\",\"-9.50\",\"0\",\"-9.50\",\"\",\"\",\"T10\",\"\",\"Debit\"\n"}});
  ASSERT_TRUE(overlap);
  const auto later = month("2024-05");
  EXPECT_NE(later.find("**-9.50 USD** to **Hal**"), std::string::npos);
  // The first and last place of the name agree, so the row from the earlier download was not added
  // again.
  EXPECT_EQ(later.find("Alice"), later.rfind("Alice"));
}

TEST_F(PayPalImport, WallClockWithoutAKnownZoneIsLocal) {
  // A zone other than UTC is needed to tell the two readings apart: taken as UTC, 23:30 would
  // become 00:30 in Berlin and move to February. This local object is destroyed before the
  // fixture's own zone, so the settings are undone in reverse order.
  ScopedZone berlin("Europe/Berlin");
  // The 31 in the first row can only be a day, so 01/02/2024 in the second row is read as 1
  // February. An unknown zone name and an empty one are treated alike.
  ASSERT_TRUE(run({{"a.csv",
                    "Date,Time,Time Zone,Name,Gross\n31/01/2024,23:30:00,Mars,Ann,1.00\n"
                    "01/02/2024,10:00:00,,Ben,2.00\n"}}));
  // Filed by the local clock, so the wall clock stands as written.
  EXPECT_NE(month("2024-01").find("- 23:30 \u00b7 **+1.00 USD** from **Ann**"), std::string::npos) << month("2024-01");
  EXPECT_NE(month("2024-02").find("- 10:00 \u00b7 **+2.00 USD** from **Ben**"), std::string::npos) << month("2024-02");
}

// The cases are an unrecognised header, a missing gross column, a header without rows, and a good
// download under the wrong extension. All run against the same drive, and the single comparison at
// the end covers every one of them.
TEST_F(PayPalImport, PicksWithoutADownloadAreRefusedAndWriteNothing) {
  const auto before = snapshot(root());
  for (const auto& files : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"a.csv", "Date,Time,Amount\n1/1/2024,00:00:00,1\n"}},
           {{"a.csv", "Date,Time,Net,Fee\n1/1/2024,00:00:00,1,0\n"}},  // "Gross" renamed
           {{"a.csv", "Date,Time,Gross\n"}},
           {{"statement.txt", kEnglish}}}) {
    auto refused = run(files);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "this doesn't look like a PayPal download: pick the Download.CSV from https://www.paypal.com/reports/dlog");
  }
  // No source folder, no ledger state, no text stamp.
  EXPECT_EQ(snapshot(root()), before);
}

}  // namespace
}  // namespace pemrik_core::testing
