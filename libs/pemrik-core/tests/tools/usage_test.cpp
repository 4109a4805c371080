/*
 * Checks how bytes, files and accounts are summed per vault and per service, for the owner, for
 * apps with limited rights and for services of equal size. The expected sums are built from the
 * sizes of the fixture's files, so a change to those files needs a change here.
 */
#include "pemrik_core/tools/usage.hpp"
#include "pemrik_core/tools/storage.hpp"

#include "pemrik_core/modes.hpp"
#include "tool_drive_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::tools {
namespace {

using testing::drive_path;

class UsageTest : public testing::ToolDriveTest {};

TEST_F(UsageTest, CountsVaultsServicesAndAccountsForTheOwner) {
  edit([](config::Config& settings) { settings.vault.push_back(config::VaultDef{{}, "", "gone", "Gone", false}); });
  const auto result = usage(drive(), Access::owner());
  ASSERT_TRUE(result) << result.error().message();
  // Vault "gone" has no folder on disk and no entry; services by bytes, ties in name order.
  const std::vector<walk::VaultUsage> expected = {
      {"work", "Work", false, 7, 55 + 6 + 29 + 7 + 8 + 7 + 19,
       {{"projects", 1, 3, 55 + 6 + 29}, {"gmail", 2, 3, 22}, {"drive", 0, 1, 19}}},
      {"personal", "Personal", true, 2, 4 + 2, {{"journal", 0, 1, 4}}},
  };
  // In the personal vault 2 files count but its only service has 1: the other file, of 2 bytes,
  // adds to the vault and to no service.
  EXPECT_EQ(*result, expected);
}

TEST_F(UsageTest, AnAppCountsOnlyWhatItMaySeeAndExcludedFoldersNot) {
  auto result = usage(drive(), app());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);  // the personal vault is out of its sight
  EXPECT_EQ(result->at(0).services, (std::vector<walk::ServiceUsage>{{"projects", 0, 2, 61}}));

  // Excluding alex takes gmail from 2 accounts, 3 files and 22 bytes down to 1, 1 and 7. The
  // archived sam still counts.
  ASSERT_TRUE(tools::set_mode(drive(), "/work/gmail/alex", modes::Mode::Excluded));
  ASSERT_TRUE(tools::set_mode(drive(), "/work/gmail/sam", modes::Mode::Archive));
  const auto whole = Access::of_app(access::AppRights{"scout", "Scout", {drive_path("/work/gmail")}, {}});
  result = usage(drive(), whole);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->at(0).files, 1u);
  EXPECT_EQ(result->at(0).services, (std::vector<walk::ServiceUsage>{{"gmail", 1, 1, 7}}));
}

TEST_F(UsageTest, SameBytesKeepNameOrder) {
  // Added in reverse name order, and with 4 bytes each like journal, so only the tie rule can give
  // the expected order.
  add("/personal/b-service/x.md", "1234", 0);
  add("/personal/a-service/x.md", "1234", 0);
  const auto result = usage(drive(), Access::owner());
  ASSERT_TRUE(result);
  std::vector<std::string> names;
  for (const auto& service : result->at(1).services) names.push_back(service.service);
  EXPECT_EQ(names, (std::vector<std::string>{"a-service", "b-service", "journal"}));
}

}  // namespace
}  // namespace pemrik_core::tools
