/*
 * Checks which mounts a LiveProvider makes from a drive's settings, at which paths and in which
 * order. The tests write links and connections to the settings through the fixture and then ask
 * the provider for its mounts. One test goes further and searches and reads through a mount, with
 * a fake Slack server and tokens kept in memory, to follow the path from account name to stored
 * tokens.
 */
#include "pemrik_sync/live/provider.hpp"

#include "live/mcp/fake_mcp.hpp"
#include "pemrik_sync/live/mcp/records.hpp"
#include "sync_fixture.hpp"

#include "pemrik_core/live/mounts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace pemrik_sync::live {
namespace {

using testing::SyncDriveTest;
using testing::TempFolder;
using testing::write_file;

class LiveProviderTest : public SyncDriveTest {
protected:
  // Asks the provider afresh on each call, so it sees the settings as they are at that moment.
  std::vector<std::string> mounted() const {
    std::vector<std::string> out;
    for (const auto& mount : provider.mounts(drive())) out.push_back(mount.at.str());
    return out;
  }

  // Must stay above provider, which is initialized from it; members are initialized in the order
  // they are declared.
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  LiveProvider provider{secrets, Endpoints::defaults()};
};

TEST_F(LiveProviderTest, LinksComeFirstThenConnectionsInTheirOrder) {
  TempFolder outside("pemrik-linked");
  edit([&](pemrik_core::config::Config& settings) {
    settings.link.push_back(pemrik_core::config::Link{pemrik_core::config::LinkKind::Folder, "work", "Notes",
                                                      outside.path().string(), std::nullopt});
  });
  connect("slack", "Team Ada", "work", {"messages"});
  connect("spotify", "ada", "work", {"top"});
  connect("telegram", "ada", "work", {"chats"});
  connect("notion", "Ada", "personal", {"pages"});
  connect("notion", "a/b", "personal", {"pages"});
  // An account that can't be a drive name gets no mount.
  EXPECT_EQ(mounted(), (std::vector<std::string>{"/work/local/Notes", "/work/slack/Team Ada", "/personal/notion/Ada"}));
}

TEST_F(LiveProviderTest, UnreadableSettingsGiveNoMountsAtAll) {
  TempFolder outside("pemrik-linked");
  edit([&](pemrik_core::config::Config& settings) {
    settings.link.push_back(pemrik_core::config::Link{pemrik_core::config::LinkKind::Folder, "work", "Notes",
                                                      outside.path().string(), std::nullopt});
  });
  connect("notion", "Ada", "work", {"pages"});
  // An array left open is not valid TOML. It is written last because the steps before it need
  // settings they can still edit. The link's folder does exist, so the empty result comes from the
  // settings alone.
  write_file(root() / ".pemrik" / "config.toml", "version = [");
  EXPECT_TRUE(provider.mounts(drive()).empty());
}

TEST_F(LiveProviderTest, AMountsSessionReadsItsTokensUnderTheAccountKey) {
  mcp::testing::FakeMcp fake;
  fake.tools = nlohmann::json::parse(R"([{"name":"slack_search_public"}])");
  fake.results["slack_search_public"] = [](const nlohmann::json&) {
    return nlohmann::json{{"structuredContent", {{"messages", {{{"channel_id", "C0123ABCD"}, {"ts", "1.000001"}}}}}}};
  };
  auto endpoints = Endpoints::defaults();
  // Only Slack's address is changed, so the mount's session talks to the fake.
  endpoints.slack_mcp = fake.url();
  LiveProvider local(secrets, endpoints);
  connect("slack", "Team Ada", "work", {"messages"});
  const mcp::client::Tokens tokens{fake.url(), fake.url("/token"), "c", {}, "access-1", {}, 0, {}};
  // The account "Team Ada" has its tokens under a lower-case key. If the provider looked them up
  // with the capitals, the search below would find none.
  ASSERT_TRUE(tokens.save(*secrets, "slack:team ada"));
  const auto mounts = local.mounts(drive());
  ASSERT_EQ(mounts.size(), 1u);
  auto hits =
      mounts[0].source->search(pemrik_core::live::LiveQuery{{pemrik_core::live::Terms::Form::All, {"x"}}, {}, 5});
  ASSERT_TRUE(hits) << hits.error().message();
  EXPECT_EQ(hits->size(), 1u);
  ASSERT_TRUE(secrets->remove("slack:team ada"));
  // A new provider starts without anything the first one may have loaded, so the removed tokens
  // are really missed. The mount still appears without them; the failure comes only at the read,
  // as a sentence.
  LiveProvider fresh(secrets, endpoints);
  EXPECT_EQ(fresh.mounts(drive())[0].source->read({"C0123ABCD", "1.000001.md"}).error().message(),
            "the Slack sign-in has expired or was revoked \u2014 connect the account again");
}

TEST_F(LiveProviderTest, GoogleConnectionsMountTheirLivePartsAfterTheConnectionsBefore) {
  edit([](pemrik_core::config::Config& settings) {
    settings.google = pemrik_core::config::GoogleApp{"client", "secret"};
  });
  connect("github", "ada", "work", {"code"});
  connect("google", "Ann.Example@example.com", "personal", {"gmail", "drive"});
  // The parts are stored with Drive first, so the Gmail-first order expected below can't come from
  // the settings.
  edit([](pemrik_core::config::Config& settings) { settings.connection.back().live = {"drive", "gmail"}; });
  const auto got = mounted();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], "/work/github/ada/code");
  // Then the account's parts this program reads live, Gmail before Drive.
  std::vector<std::string> parts;
  // Keeps just the parts that are mounted, so the test holds whether or not each is read live, yet
  // still fixes their order and rules out any other mount after the first.
  for (const char* part : {"gmail", "drive"}) {
    const std::string at = fmt::format("/personal/{}/Ann.Example@example.com", part);
    if (std::ranges::find(got, at) != got.end()) parts.push_back(at);
  }
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), parts);
}

}  // namespace
}  // namespace pemrik_sync::live
