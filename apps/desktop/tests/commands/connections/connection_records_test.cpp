// The connection record lists' fixed keys, and the live accounts with their workspaces.
#include "pemrik_desktop/commands/connections/connection_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_desktop {
namespace {

namespace config = pemrik_core::config;

// Comparing dump() text checks the order of the keys as well as their values. The view's first and
// last keys are looked at for the same reason: sorted by name, "accounts" would come before "id".
TEST(ConnectionRecords, KeysInTheirOrder) {
  AccountState account{"google:me@example.com", false, 3, 1200, {pemrik_core::vpath::parse("/work/Gmail").value()}, std::nullopt};
  EXPECT_EQ(connection_details(account).dump(),
            R"({"key":"google:me@example.com","paused":false,"files":3,"bytes":1200,"folders":["/work/Gmail"],"problem":null})");
  config::Link browser{config::LinkKind::Browser, "work", "Firefox", "", "firefox"};
  EXPECT_EQ(link_info(browser)["target"], "Firefox");
  // Only the browser id changes here. The link's name still says "Firefox", so a target of
  // "Chrome" must come from the id.
  browser.browser = "chrome";
  EXPECT_EQ(link_info(browser)["target"], "Chrome");
  // A folder link's drive path is put together from its vault, "local" and its name, while the
  // target is the folder on disk.
  config::Link folder{config::LinkKind::Folder, "work", "Papers", "/home/me/Papers", std::nullopt};
  EXPECT_EQ(link_info(folder).dump(), R"({"path":"/work/local/Papers","kind":"folder","target":"/home/me/Papers"})");
  const auto& row = pemrik_core::connectors::all().front();
  auto view = connector_view(row, {});
  EXPECT_EQ(view.begin().key(), "id");
  EXPECT_EQ((--view.end()).key(), "importable");
  EXPECT_EQ(view["accounts"].dump(), "[]");
  EXPECT_EQ(view["importable"], true);
  EXPECT_EQ(connector_view(row, {{"work", "me"}})["accounts"].dump(), R"([["work","me"]])");
}

TEST(ConnectionRecords, LiveAccountsCarryTheirWorkspace) {
  config::Config settings;
  // The lookup has an answer for any key, yet the list is empty: accounts come from the settings'
  // connections, not from the lookup.
  EXPECT_TRUE(live_accounts(settings, "slack", [](std::string_view) { return std::optional<std::string>("x"); }).empty());
  for (const char* account : {"Me@Work", "other"}) {
    config::Connection connection;
    connection.provider = "slack";
    connection.account = account;
    settings.connection.push_back(connection);
  }
  std::vector<std::string> asked;
  // The lookup is asked once per connection, in settings order, with a lower-cased key: "Me@Work"
  // is asked as "slack:me@work" but comes back as written. An account without a workspace stays in
  // the list with nullopt.
  auto accounts = live_accounts(settings, "slack", [&](std::string_view key) -> std::optional<std::string> {
    asked.emplace_back(key);
    if (key == "slack:me@work") return "acme";
    return std::nullopt;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"slack:me@work", "slack:other"}));
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0], (std::pair<std::string, std::optional<std::string>>{"Me@Work", "acme"}));
  EXPECT_EQ(accounts[1].second, std::nullopt);
}

}  // namespace
}  // namespace pemrik_desktop
