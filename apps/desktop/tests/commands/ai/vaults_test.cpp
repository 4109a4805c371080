// The vault commands: the list with its keys in their order, creating and changing a vault
// with the drive model's checks, and a drive re-created between two calls.
#include "pemrik_desktop_testing/harness.hpp"

#include <gtest/gtest.h>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// The persona vault of every new drive.
constexpr std::string_view kPersona = R"({"description":"Who you are: about-me.md and your memories","id":"persona","name":"Persona"})";

std::string list(std::initializer_list<std::string_view> vaults) {
  std::string out = "[";
  for (auto vault : vaults) out += (out.size() > 1 ? "," : "") + std::string(vault);
  return out + "]";
}

TEST(VaultDetails, ListsTheVaultsWithOnlyTheKeysTheyHave) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona, R"({"id":"work","name":"Work"})"})));
  EXPECT_EQ(harness.call("update_vault", R"({"id": "work", "name": "  Deep   Work ", "icon": "briefcase", "description": "  Projects  ", "isolated": true})").answer,
            Answer::null());
  EXPECT_EQ(harness.call("vault_details").answer,
            Answer::value(list({kPersona, R"({"icon":"briefcase","description":"Projects","id":"work","name":"Deep Work","isolated":true})"})));
}

TEST(VaultDetails, SeesADriveReCreatedBetweenTwoCalls) {
  Harness harness;
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona})));
  fs::remove_all(harness.root());
  EXPECT_EQ(harness.call("vault_details").answer, Answer::error("no Pemrik drive at " + harness.root().string() + " (run `pemrik init` first)"));
  ASSERT_TRUE(pemrik_core::Drive::init(harness.root()));
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(R"([{"id":"personal","name":"Personal"}])"));
}

TEST(CreateVault, MakesTheVaultWithItsLookAndAnswersItsId) {
  Harness harness;
  EXPECT_EQ(harness.call("create_vault", R"({"name": "My Trips 2024", "icon": "plane", "description": "Tickets", "isolated": false})").answer,
            Answer::value(R"("my-trips-2024")"));
  EXPECT_TRUE(fs::is_directory(harness.root() / "my-trips-2024"));
  EXPECT_EQ(harness.call("vault_details").answer,
            Answer::value(list({kPersona, R"({"icon":"plane","description":"Tickets","id":"my-trips-2024","name":"My Trips 2024"})"})));
}

TEST(CreateVault, ARefusedVaultLeavesNothingBehind) {
  Harness harness;
  EXPECT_EQ(harness.call("create_vault", R"({"name": "Travel", "icon": "star", "description": "", "isolated": false})").answer,
            Answer::error("invalid settings: choose one of the eight vault icons"));
  EXPECT_EQ(harness.call("create_vault", R"({"name": "persona", "icon": "folder", "description": "", "isolated": false})").answer,
            Answer::error("invalid settings: there's already a vault called persona"));
  EXPECT_FALSE(fs::exists(harness.root() / "travel"));
  EXPECT_EQ(harness.call("vault_details").answer, Answer::value(list({kPersona})));
}

TEST(CreateVault, NeverReusesTheIdOfADeletedVault) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  ASSERT_TRUE(harness.drive().delete_vault("work"));
  EXPECT_EQ(harness.call("create_vault", R"({"name": "Work", "icon": "briefcase", "description": "", "isolated": false})").answer,
            Answer::value(R"("work-2")"));
}

TEST(UpdateVault, AFailedCheckSavesNothing) {
  Harness harness;
  ASSERT_TRUE(harness.drive().add_vault("Work"));
  const auto before = harness.drive().config();
  ASSERT_TRUE(before);
  struct Case {
    const char* args;
    const char* sentence;
  };
  const Case cases[] = {
      {R"({"id": "work", "name": "PERSONA", "icon": "folder", "description": "", "isolated": false})",
       "invalid settings: there's already a vault called PERSONA"},
      {R"({"id": "work", "name": "Work", "icon": "Folder", "description": "", "isolated": false})",
       "invalid settings: choose one of the eight vault icons"},
      {R"({"id": "work", "name": "Work", "icon": "folder", "description": "two\nlines", "isolated": false})",
       "invalid settings: a vault description is one line of up to 80 characters"},
      {R"({"id": "trips", "name": "Trips", "icon": "folder", "description": "", "isolated": false})", "unknown vault \"trips\""},
  };
  for (const auto& c : cases) EXPECT_EQ(harness.call("update_vault", c.args).answer, Answer::error(c.sentence)) << c.args;
  EXPECT_EQ(harness.drive().config().value(), *before);
  // Its own name in other letters is no clash.
  EXPECT_EQ(harness.call("update_vault", R"({"id": "work", "name": "WORK", "icon": "folder", "description": "", "isolated": false})").answer,
            Answer::null());
}

}  // namespace
}  // namespace pemrik_desktop
