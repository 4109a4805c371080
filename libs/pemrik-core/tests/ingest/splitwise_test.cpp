/*
 * Checks how a Splitwise CSV export becomes a group: its name comes from the file name, its
 * members from the header cells after Currency, and its rows are split into expenses and balances
 * per currency. line then renders one expense for display.
 */
#include "pemrik_core/ingest/splitwise.hpp"

#include "fixture.hpp"

#include "pemrik_core/filing/doc.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::splitwise;

TEST(SplitwiseGroups, NamesComeFromTheFileName) {
  // The date is cut off only when it's a real one: month 13 stays in the name. With nothing before
  // the suffix the name becomes Group, and a file without the suffix keeps its whole name.
  const std::pair<const char*, const char*> cases[] = {
      {"Trip to Rome_2024-06-01_export.csv", "Trip to Rome"},
      {"trip_rome_export.csv", "trip rome"},
      {"_export.csv", "Group"},
      {"flat_2024-13-01_export.csv", "flat 2024-13-01"},
      {"Flat.CSV", "Flat.CSV"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(group_name(file), name) << file;
}

TEST(SplitwiseGroups, RowsAreExpensesOrBalancesByPosition) {
  // The two balance rows have neither category nor cost, whereas Taxi lacks only the category and
  // is an expense. A day-first date, a four-letter currency and a cost of "lots" each drop their
  // row without failing the group.
  const auto group = read_group(filing::doc::csv_rows("Date,Description,Category,Cost,Currency,Ann,Bo Li\n"
                                                      "\n"
                                                      "2024-06-01,Dinner  *out*,Dining out,60.00,EUR,40.00,-40.00\n"
                                                      "2024-06-02,Ann paid Bo,Payment,50,EUR,50,-50\n"
                                                      "2024-06-03,Taxi,,12.00,EUR,0.00,x\n"
                                                      "01/06/2024,Lunch,Food,5,EUR,1,-1\n"
                                                      "2024-06-04,Odd,Food,5,EURO,1,-1\n"
                                                      "2024-06-04,Unreadable,Food,lots,EUR,1,-1\n"
                                                      "2024-06-30,Total balance, , ,EUR,10.00,0.00\n"
                                                      "2024-06-30,Total balance,,,USD,-1.00,1.00\n"),
                                "Rome_export.csv");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Rome");
  EXPECT_EQ(group->members, (std::vector<std::string>{"Ann", "Bo Li"}));
  std::vector<std::string> lines;
  for (const auto& expense : group->expenses) lines.push_back(line(expense));
  // A share of 0.00 and an unreadable one don't show in the line, so Taxi names no member.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "**Dinner out** \u00b7 60.00 EUR \u00b7 Dining out \u00b7 Ann +40.00 \u00b7 Bo Li -40.00",
                       "**Ann paid Bo** \u00b7 50.00 EUR \u00b7 settle-up \u00b7 Ann +50.00 \u00b7 Bo Li -50.00",
                       "**Taxi** \u00b7 12.00 EUR",
                   }));
  ASSERT_EQ(group->balances.size(), 2u);
  EXPECT_EQ(group->balances.begin()->first, "EUR");
  // In a balance a zero stays: Bo Li is settled, not missing.
  EXPECT_EQ(group->balances.at("EUR"), (Shares{{"Ann", 10}, {"Bo Li", 0}}));

  // No member column, no row with a readable date, and no rows at all: each gives no group.
  for (const char* other : {"Date,Description,Category,Cost,Currency\n2024-06-01,A,B,1,EUR\n",
                            "Date,Description,Category,Cost,Currency,Ann\n01/06/2024,A,B,1,EUR,1\n",
                            "Date,Description,Category,Cost,Currency,Ann\n"})
    EXPECT_FALSE(read_group(filing::doc::csv_rows(other), "a_export.csv")) << other;
}

}  // namespace
}  // namespace pemrik_core::testing
