// The page's answers decoded, and the saved window state read back whatever the file holds.
#include "pemrik_desktop/linkedin/records.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

namespace pemrik_desktop::linkedin {
namespace {

TEST(LinkedInRecords, AnEmptyAnswerIsNullAndAWrongShapeNamesTheRecord) {
  // Blank text and null both decode to a success without a value, so callers have to check the
  // inner optional before they read it.
  EXPECT_EQ(decode_page(" \n").value(), std::optional<Page>());
  EXPECT_EQ(decode_taken("null").value(), std::optional<Taken>());
  // The unknown "extra" field is ignored, so a page that tells more than is needed still decodes.
  auto page = decode_page(R"({"url":"https://www.linkedin.com/feed/","loaded":true,"signedIn":false,"extra":1})");
  ASSERT_TRUE(page && *page);
  EXPECT_EQ((*page)->url, "https://www.linkedin.com/feed/");
  EXPECT_FALSE((*page)->signed_in);
  // ArchivePage and the boolean have no empty form, so blank text is an error for them. Messages
  // name a field as the JSON spells it, signedIn and not signed_in.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {decode_page("[1]").error(), "invalid type: sequence, expected struct Page"},
      {decode_page(R"({"url":"x","loaded":true})").error(), "missing field `signedIn`"},
      {decode_taken("3").error(), "invalid type: number 3, expected struct Taken"},
      {decode_archive_page("").error(), "invalid type: null, expected struct ArchivePage"},
      {decode_bool("").error(), "invalid type: null, expected a boolean"},
  };
  for (const auto& [got, want] : refused) EXPECT_EQ(got, want);
  auto taken = decode_taken(R"({"events":[{"type":"me","json":{"a":[1]}},{"type":"done"}],"running":true})");
  ASSERT_TRUE(taken && *taken);
  // Events stay as JSON text for later steps to parse. Parsing sorts the keys, so "json" comes
  // before "type" although the page sent them the other way round.
  EXPECT_EQ((*taken)->events, (std::vector<std::string>{R"({"json":{"a":[1]},"type":"me"})", R"({"type":"done"})"}));
}

TEST(LinkedInRecords, AStateFileThatIsEmptyDamagedOrMissingGivesTheDefaults) {
  pemrik_core::testing::TempFolder folder;
  auto drive = pemrik_core::testing::make_drive(folder.path());
  ASSERT_TRUE(drive);
  EXPECT_EQ(State::load(*drive, "Ada / Lovelace"), State{});
  // One field of the wrong type is enough to give up the whole file, just like text that isn't
  // JSON.
  for (const char* text : {"{}", "not json", R"({"last_activity":"soon"})"}) {
    pemrik_core::testing::write_file(state_file(*drive, "Ada"), text);
    EXPECT_EQ(State::load(*drive, "Ada"), State{}) << text;
  }
  const State saved{1700000000123, 1700000000, true};
  ASSERT_TRUE(saved.save(*drive, "Ada / Lovelace"));
  EXPECT_EQ(State::load(*drive, "Ada / Lovelace"), saved);
  // The exact text is compared, which pins the field names and their order on disk.
  EXPECT_EQ(pemrik_core::testing::read_file(state_file(*drive, "Ada / Lovelace")),
            R"({"last_activity":1700000000123,"archive_at":1700000000,"look_for_archive":true})");
  // The slash in the account must not become a folder: the file lies directly in the state folder.
  EXPECT_EQ(state_file(*drive, "Ada / Lovelace").parent_path(), drive->state_dir());
}

}  // namespace
}  // namespace pemrik_desktop::linkedin
