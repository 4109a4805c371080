// The money importers end to end: the real pemrik-import driver runs each import on exports
// that make_money_fixtures.py builds the way PayPal, Venmo, Cash App, Wise, Splitwise and
// DoorDash write them (CSV by Python, an ISO-8859-1 copy by iconv, zips by zip), and the
// drive it leaves is read back from disk.
#include "driver.hpp"

#include <algorithm>

namespace {

using namespace import_test;

// The function-local static calls fixtures_from once per process, on first use, and later calls
// hand back the same folder. The tests share it, so a test must read from it and never write into
// it.
const fs::path& fixtures() {
  static const fs::path folder = fixtures_from(PEMRIK_MONEY_FIXTURES_SCRIPT);
  return folder;
}

// Points DriverTest at the money exports through its virtual exports(). Helpers such as report and
// root come from that base.
class Money : public DriverTest {
protected:
  const fs::path& exports() const override { return fixtures(); }
};

// One import and what it must leave behind. The table fills it by position, so the order of the
// fields is part of its format.
struct Export {
  std::string connector, fixture;
  // NAME=value settings for the driver's run. With an empty list the expected ledger times are in
  // UTC, as the paypal-de row shows.
  std::vector<std::string> env;
  // Compared as a whole list, so wording and order both count, and an empty list means that no
  // warning may appear.
  std::vector<std::string> warnings;
  // For each file: its path below the drive's root, the texts it must hold, and optionally the
  // texts of rows that must stay out of it.
  std::vector<Expected> files;
};

// Shared by the cash-app-la row, which needs a zone with daylight saving changes, and by the local
// clock test.
const std::vector<std::string> kLosAngeles = {"TZ=America/Los_Angeles"};

// Two tests walk this table, and each imports the rows one after another into a single drive, so
// the order of rows matters. Both wise and wise-mixed write
// personal/wise/me/transactions/2024-01.md, and the count of 5 entries expected for wise holds
// only while wise-mixed comes after it.
const std::vector<Export>& exports_table() {
  // Neighbouring literals with no comma between them join into one expected text, which also pins
  // that those lines follow each other directly. The doubled Gelato line relies on this: two equal
  // expenses in one Splitwise export must stay two entries and both count towards the 5. Dropping
  // a comma by mistake would fuse two separate expectations into one.
  static const std::vector<Export> table = {
      {"paypal", "paypal", {}, {"2 rows without a readable date or amount were skipped"},
       {{"personal/paypal/me/transactions/2024-05.md",
         {"entries: 2",
          "- 09:30 \u00b7 **-12.50 USD** to **Alice** \u00b7 Coffee \u00b7 express checkout payment \u00b7 fee 0.30 USD\n",
          "- 10:00 \u00b7 **-5.00 USD** to **shop@x.org** \u00b7 general payment \u00b7 pending\n"},
         {"**Di**", "**Ed**", "7.00"}}}},
      // ISO-8859-1 with German columns: 23:30 Pacific on 31 January is 07:30 UTC on 1 February.
      {"paypal", "paypal-de", {}, {},
       {{"personal/paypal/me/transactions/2024-02.md",
         {"## Thursday 1 February\n\n- 07:00 \u00b7 **+5.00 EUR** from **J\u00e4ger** \u00b7 zahlung \u00b7 abgeschlossen\n"
          "- 07:30 \u00b7 **-12.50 EUR** to **M\u00fcller** \u00b7 B\u00fccher \u00b7 zahlung \u00b7 fee 0.30 EUR \u00b7 "
          "abgeschlossen\n"}}}},
      {"venmo", "venmo", {}, {"2 transactions without a readable date or amount were skipped"},
       {{"personal/venmo/jdoe-77/transactions/2024-01.md",
         {"entries: 3", "- 10:00 \u00b7 **-12.50 USD** to **Al** \u00b7 Lunch \u00b7 payment\n",
          "- 11:00 \u00b7 **-40.00 USD** to **Bank of X** \u00b7 standard transfer \u00b7 fee 0.25 USD\n",
          "- 23:30 \u00b7 **+20.00 USD** from **Bo** \u00b7 Rent share \u00b7 payment\n"},
         {"+2.00", "+3.00", "100.00"}},
        {"personal/venmo/jdoe-77/transactions/2024-02.md", {"- 09:00 \u00b7 **+15.00 USD** from **Al** \u00b7 Gas \u00b7 charge\n"}}}},
      {"venmo", "venmo-named", {}, {}, {{"personal/venmo/me/transactions/2024-01.md", {"**-12.50 USD** to **Al**"}}}},
      {"cash-app", "cash-app", {}, {"1 rows without a readable date or amount were skipped"},
       {{"personal/cash-app/me/transactions/2024-03.md",
         {"entries: 3", "- 22:03 \u00b7 **-12.50 USD** to **Cafe** \u00b7 Lunch \u00b7 cash card debit\n",
          "- 01:30 \u00b7 **+5.00 EUR** from **Ann** \u00b7 sent p2p \u00b7 fee 0.10 EUR\n",
          "- 14:00 \u00b7 **+100.00 USD** \u00b7 btc sale \u00b7 fee 1.00 USD\n"},
         {"**Bo**"}}}},
      // A wall clock in the spring gap is no time; one in the autumn fold is its first pass.
      {"cash-app", "cash-app-la", kLosAngeles, {"1 rows without a readable date or amount were skipped"},
       {{"personal/cash-app/me/transactions/2024-11.md",
         {"entries: 1", "## Sunday 3 November\n\n- 01:30 \u00b7 **-2.00 USD** to **Fold** \u00b7 sent p2p\n"}}}},
      {"wise", "wise", {}, {"2 rows without a readable date or amount were skipped"},
       {{"personal/wise/me/transactions/2024-01.md",
         {"entries: 5",
          "## Friday 5 January\n\n- 10:05 \u00b7 **-100.00 EUR** to **Landlord** \u00b7 Rent \u00b7 transfer \u00b7 fee 1.20 EUR\n"
          "- 14:30 \u00b7 **-4.50 EUR** to **Coffee Shop** \u00b7 card\n",
          "- 10:00 \u00b7 **+50.00 GBP** from **Ann** \u00b7 transfer \u00b7 fee 0.50 GBP\n",
          "- **+20.00 EUR** from **Ann** \u00b7 Thanks \u00b7 money_added \u00b7 fee 0.10 EUR\n",
          "- 10:00 \u00b7 **-10.00 EUR** to **Shop** \u00b7 refund\n"},
         {"Moved", "Converted", "cancelled"}}}},
      // The German transfer history beside an English statement is passed over.
      {"wise", "wise-mixed", {}, {},
       {{"personal/wise/me/transactions/2024-01.md", {"- 14:30 \u00b7 **-4.50 EUR** to **Kiosk** \u00b7 card\n"}}}},
      {"splitwise", "splitwise", {}, {},
       {{"personal/splitwise/me/Trip to Rome/2024-06.md",
         {"# Splitwise \u2014 Trip to Rome \u2014 June 2024", "entries: 5",
          "- **Dinner out** \u00b7 60.00 EUR \u00b7 Dining out \u00b7 Ann +40.00 \u00b7 Bo Li -40.00\n",
          "- **Gelato** \u00b7 8.00 EUR \u00b7 Food \u00b7 Ann +4.00 \u00b7 Bo Li -4.00\n"
          "- **Gelato** \u00b7 8.00 EUR \u00b7 Food \u00b7 Ann +4.00 \u00b7 Bo Li -4.00\n",
          "- **Ann paid Bo** \u00b7 50.00 EUR \u00b7 settle-up \u00b7 Ann -50.00 \u00b7 Bo Li +50.00\n",
          "- **Taxi** \u00b7 12.00 EUR \u00b7 Transportation\n"},
         {"Wrong date"}},
        {"personal/splitwise/me/Trip to Rome/Balances.md",
         {"---\nservice: \"splitwise\"\ngroup: \"Trip to Rome\"\n---\n\n# Trip to Rome \u2014 balances\n\n"
          "What each person is owed (+) or owes (\u2212), as of the export.\n\n"
          "## EUR\n\n- **Ann** -6.00 EUR\n- **Bo Li** +6.00 EUR\n\n## USD\n\n- **Ann** +0.00 USD\n- **Bo Li** +0.00 USD\n"}},
        {"personal/splitwise/me/flat/2024-07.md",
         {"- **Rent** \u00b7 1000.00 USD \u00b7 Rent \u00b7 Ann +500.00 \u00b7 Cy -500.00\n"}}}},
      {"doordash", "doordash.zip", {}, {"2 items without a readable store or time were skipped"},
       {{"personal/doordash/dee@example.com/orders/2023-05.md",
         {"entries: 3",
          "- 18:23 \u00b7 **Thai Place** \u00b7 30.00 USD in items \u00b7 1\u00d7 Pad Thai, 2\u00d7 Spring Rolls, 1.5\u00d7 Tea "
          "\u00b7 delivered 19:02 \u00b7 to 1 Main St, Apt 2\n",
          "## Wednesday 3 May\n\n- 12:00 \u00b7 **Taqueria** \u00b7 9.00 USD in items \u00b7 1\u00d7 Burrito \u00b7 to Office\n",
          "## Thursday 4 May\n\n- 12:00 \u00b7 **Taqueria** \u00b7 9.00 USD in items \u00b7 1\u00d7 Burrito \u00b7 to Office\n"},
         {"Lost"}}}},
      {"doordash", "doordash-noat.zip", {}, {},
       {{"personal/doordash/me/orders/2023-06.md", {"- 12:00 \u00b7 **Noodle Bar** \u00b7 3.00 USD in items \u00b7 1\u00d7 Soup\n"}}}},
  };
  return table;
}

// Checks content row by row: the driver's report first, then the documents on disk, while the
// drive keeps filling up.
TEST_F(Money, EachExportBecomesItsLedgers) {
  for (const auto& service : exports_table()) {
    SCOPED_TRACE(service.connector + " " + service.fixture);
    const auto got = report(service.connector, service.fixture, {}, service.env);
    // A report without the key reads as an empty list, so a missing info and an empty one both
    // pass.
    EXPECT_EQ(got.value("info", json::array()), json::array());
    EXPECT_EQ(got.value("warnings", json::array()), json(service.warnings));
    // This has to run inside the loop, before a later row adds entries to the same month's file.
    expect_documents(service.files);
  }
  // The overlapping statements list each transaction once.
  EXPECT_EQ(count(document("personal/venmo/jdoe-77/transactions/2024-01.md"), "Lunch"), 1u);
  // The flat group gets its July ledger but no balances page. The table can only list files that
  // should exist, so the absence is checked here.
  EXPECT_FALSE(fs::exists(root() / "personal/splitwise/me/flat/Balances.md"));
}

TEST_F(Money, ASecondImportChangesNoFileOfTheDrive) {
  for (const auto& service : exports_table()) {
    SCOPED_TRACE(service.connector + " " + service.fixture);
    report(service.connector, service.fixture, {}, service.env);
    // Taken anew for each row, after its first import, because that import is expected to change
    // the drive and only the second one is not.
    const auto before = snapshot(root());
    const auto again = report(service.connector, service.fixture, {}, service.env);
    // The defaults of 1 make a report that lacks either counter fail: the sum is then at least 1,
    // not 0.
    EXPECT_EQ(again.value("added", 1u) + again.value("updated", 1u), 0u);
    // Compares the drive itself, so a change that the counters left out still shows.
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
}

// Runs two downloads that share rows into one drive, so the second has to merge into the May
// ledger that the first created.
TEST_F(Money, AnOverlappingDownloadAddsOnlyItsNewRows) {
  report("paypal", "paypal");
  const auto got = report("paypal", "paypal-later");
  // The May file already exists, so it counts as updated. Here the default is 0, so a missing
  // counter fails as well.
  EXPECT_EQ(got.value("updated", 0u), 1u);
  const auto may = document("personal/paypal/me/transactions/2024-05.md");
  EXPECT_EQ(count(may, "**shop@x.org**"), 1u) << may;
  EXPECT_NE(may.find("- 12:00 \u00b7 **-9.50 USD** to **Hal** \u00b7 general payment\n"), std::string::npos) << may;
}

// The ledger shows each time on the computer's clock: Berlin puts a late January transfer
// into February, Los Angeles keeps it in January in the afternoon.
TEST_F(Money, TimesAreShownOnTheLocalClock) {
  // Bo's transfer is at 23:30 UTC on 31 January. Berlin is one hour ahead in winter, which gives
  // 00:30 on 1 February and so the February file.
  report("venmo", "venmo", {}, {"TZ=Europe/Berlin"});
  EXPECT_NE(document("personal/venmo/jdoe-77/transactions/2024-02.md").find("- 00:30 \u00b7 **+20.00 USD** from **Bo**"),
            std::string::npos);
  // A second, empty drive keeps the Los Angeles ledger from merging with the one just written in
  // Berlin time.
  TempFolder other;
  const auto drive = (other.path() / "drive").string();
  // Calls the driver directly so that it can name this other drive. Eight hours behind UTC, the
  // same transfer falls at 15:30 on 31 January.
  const auto done = run({PEMRIK_IMPORT_EXE, "--drive", drive, "--connector", "venmo", (fixtures() / "venmo").string()},
                        kLosAngeles);
  // Stops the test here, since the file read next means nothing if the import failed.
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(read_file(fs::path(drive) / "personal/venmo/jdoe-77/transactions/2024-01.md")
                .find("## Wednesday 31 January\n\n- 15:30 \u00b7 **+20.00 USD** from **Bo**"),
            std::string::npos);
}

TEST_F(Money, TheAccountTypedWithTheImportComesFirst) {
  // The spaces around the name are deliberate: the folder must come out as plain Jane.
  report("venmo", "venmo", {"--account", "  Jane "});
  report("doordash", "doordash.zip", {"--account", "Jane"});
  EXPECT_TRUE(fs::exists(root() / "personal/venmo/Jane/transactions/2024-01.md"));
  EXPECT_TRUE(fs::exists(root() / "personal/doordash/Jane/orders/2023-05.md"));
  // The ledgers must not also appear under the export's own account name.
  EXPECT_FALSE(fs::exists(root() / "personal/venmo/jdoe-77"));
}

TEST_F(Money, EachRefusalIsOneSentenceAndLeavesTheDriveAsItWas) {
  const std::string paypal =
      "this doesn't look like a PayPal download: pick the Download.CSV from https://www.paypal.com/reports/dlog";
  const std::string venmo =
      "this doesn't look like a Venmo statement: pick the VenmoStatement_\u2026.csv files from Statements \u2192 "
      "Download CSV";
  const std::string cash =
      "this doesn't look like a Cash App export: pick the cash_app_report_\u2026.csv from Activity \u2192 Export CSV";
  const std::string wise =
      "this doesn't look like a Wise export: pick a balance statement (statement_\u2026.csv) or your transfer history .csv";
  const std::string splitwise =
      "this doesn't look like a Splitwise export: pick the \u2026_export.csv from a group's Export as spreadsheet";
  const std::string doordash =
      "this doesn't look like a DoorDash data archive: pick the .zip from Manage Account \u2192 Request Archive (it has "
      "consumer_order_details.csv)";
  // Each sentence is matched as a prefix, so a case can stop before the part of the message that
  // varies.
  struct Refusal {
    std::string connector, fixture, sentence;  // the sentence's start when it names a path
  };
  // Many cases hand one service's export to another's importer. The wise-german case is the
  // counterpart of wise-mixed in the table above: a German transfer history is passed over beside
  // a usable statement, but refused with its own advice when it comes alone.
  const Refusal cases[] = {
      {"paypal", "venmo", paypal},
      {"paypal", "paypal-renamed", paypal},
      {"venmo", "cash-app", venmo},
      {"venmo", "paypal", venmo},
      {"cash-app", "wise", cash},
      {"cash-app", "venmo", cash},
      {"wise", "splitwise", wise},
      {"wise", "cash-app", wise},
      {"wise", "wise-german",
       "this transfer history has its column names in another language: set Wise's language to English, export "
       "again, and import that"},
      {"splitwise", "doordash.zip", splitwise},
      {"splitwise", "splitwise-narrow", splitwise},
      {"doordash", "paypal", doordash},
      {"doordash", "doordash-renamed", doordash},
      {"doordash", "doordash-cut.zip", "not a valid zip: "},
  };
  // On a drive that holds nothing yet, a refusal writes nothing, not even the text stamp.
  const auto first = import("paypal", "venmo");
  // This has to come before the successful import below, which would create the state that the
  // next check expects to be absent.
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_FALSE(fs::exists(root() / ".pemrik/state/text-version"));
  EXPECT_FALSE(fs::exists(root() / "personal/paypal"));

  // Puts real content on the drive first, so that the refusals below have something they could
  // damage.
  report("splitwise", "splitwise");
  // Taken once for all cases, so a change made by one refusal also shows up in the cases after it.
  const auto before = snapshot(root());
  for (const auto& [connector, fixture, sentence] : cases) {
    SCOPED_TRACE(connector + " " + fixture);
    const auto done = import(connector, fixture);
    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(done.err.starts_with("pemrik: " + sentence)) << done.err;
    // Exactly one line break means a single line of output. The prefix check alone would let
    // further messages through.
    EXPECT_EQ(count(done.err, "\n"), 1u) << done.err;
    EXPECT_EQ(differences(before, snapshot(root())), std::vector<std::string>{});
  }
}

// Names taken from exports become folder and file names, so names built to climb out of their
// folder must still end up below personal, a service and an account.
TEST_F(Money, HostileNamesStayInTheirSourceFolder) {
  for (int i = 0; i < 5; ++i) report("venmo", "venmo-hostile-" + std::to_string(i));
  report("splitwise", "splitwise-hostile.zip");
  report("doordash", "doordash-hostile.zip");
  std::size_t files = 0;
  // The walk starts at drive_.path() but measures from root(), so a file that landed beside root()
  // would come out as ../name and fail the check below.
  for (const auto& file : fs::recursive_directory_iterator(drive_.path())) {
    const auto relative = file.path().lexically_relative(root()).string();
    // Directories and the driver's own state under .pemrik are not ledgers and don't count.
    if (!file.is_regular_file() || relative.starts_with(".pemrik/")) continue;
    ++files;
    // Three slashes are the least a well-placed file can have, as in
    // personal/splitwise/me/file.md. A name that climbed out of its account folder would leave
    // fewer. The search for two dots is strict and also rejects a harmless name such as a..b.
    const auto parts = std::count(relative.begin(), relative.end(), '/');
    EXPECT_TRUE(relative.starts_with("personal/") && parts >= 3 && relative.find("..") == std::string::npos)
        << relative;
  }
  // Without a minimum the loop would pass on an empty drive. The seven imports must leave at least
  // eight files between them.
  EXPECT_GE(files, 8u);
}

}  // namespace
