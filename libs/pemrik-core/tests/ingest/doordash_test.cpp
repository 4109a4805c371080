/*
 * Check that DoorDash item rows are gathered into orders and printed as one line per order. Rows
 * meet under a key of time and store, so the time parser must give one value for different
 * spellings of a moment.
 */
#include "pemrik_core/ingest/doordash.hpp"

#include "fixture.hpp"

#include <string>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::doordash;

TEST(DoorDashOrders, TimesAreWholeSecondsInUtc) {
  const auto at = utc(2023, 5, 1, 18, 23, 45);
  // The fraction is cut off, not rounded, and a repeated zone suffix is accepted.
  for (const char* text : {"2023-05-01 18:23:45.123456 UTC", "2023-05-01T18:23:45Z", " 2023-05-01 18:23:45 UTC UTC ",
                           "2023-05-01T18:23:45.5ZZ"})
    EXPECT_EQ(time_of(text), at) << text;
  for (const char* text : {"", "2023-05-01", "2023-05-01 18:23", "2023-05-01 18:23:45 CET", "2023-13-01 18:23:45"})
    EXPECT_FALSE(time_of(text)) << text;
}

TEST(DoorDashOrders, ItemRowsGroupByTimeAndStore) {
  ScopedZone zone("UTC0");
  Orders orders;
  std::uint64_t skipped = 0;
  ASSERT_TRUE(read_orders(
      "ITEM,STORE_NAME,CREATED_AT,QUANTITY,SUBTOTAL,UNIT_PRICE,DELIVERY_TIME,DELIVERY_ADDRESS\n"
      "Pad  Thai,Thai *Place*,2023-05-01 18:23:45.123456 UTC,1,$12.00,,2023-05-01 19:02:00 UTC,\"1 Main St\n Apt 2\"\n"
      "Spring Rolls,Thai *Place*,2023-05-01T18:23:45Z,2,,$7.50,,Elsewhere\n"
      "Tea,Thai *Place*,2023-05-01T18:23:45Z,1.5,,$2.00,2023-05-01 19:30:00 UTC,\n"
      "Soup,Thai *Place*,2023-05-02 12:00:00 UTC,x,,,,\n"
      "Soup,Noodle Bar,2023-05-02 12:00:00 UTC,nan,$3.00,,,\n"
      "Lost,Noodle Bar,not a time,1,$1.00,,,\n"
      "Lost,,2023-05-02 12:00:00 UTC,1,$1.00,,,\n",
      orders, skipped));
  // The row with an unreadable time and the row without a store.
  EXPECT_EQ(skipped, 2u);
  std::vector<std::string> lines;
  for (const auto& [key, order] : orders) lines.push_back(line(key.second, order));
  // Thai Place adds up to 12.00 + 2 × 7.50 + 1.5 × 2.00 = 30.00, with the unit price standing in
  // where the subtotal is empty. Delivery time and address come from the first row, and the
  // quantities x and nan count as 1.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "**Thai Place** \u00b7 30.00 USD in items \u00b7 1\u00d7 Pad Thai, 2\u00d7 Spring Rolls, 1.5\u00d7 Tea "
                "\u00b7 delivered 19:02 \u00b7 to 1 Main St Apt 2",
                "**Noodle Bar** \u00b7 3.00 USD in items \u00b7 1\u00d7 Soup",
                "**Thai Place** \u00b7 0.00 USD in items \u00b7 1\u00d7 Soup",
            }));
  // The header has created instead of created_at, so the file is refused as a whole.
  Orders none;
  EXPECT_FALSE(read_orders("item,store_name,created\nA,B,2023-05-01 18:23:45\n", none, skipped));
}

}  // namespace
}  // namespace pemrik_core::testing
