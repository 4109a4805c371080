/*
 * Runs grep over drive files and a live mailbox mounted in memory, and checks that both end up in
 * one answer and one activity event, drive files first.
 */
#include "server_fixture.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core_testing/memory_source.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;
namespace live = pemrik_core::live;

TEST_F(ServerTest, GrepAnswersWithLiveHitsAfterTheDriveFiles) {
  // A mailbox read live, whose word search answers each hit with its own text.
  auto mailbox = std::make_shared<pemrik_core::testing::MemorySource>("mailbox");
  // The path is relative to the mount, so this shows up as /personal/gmail/me/booking.md.
  mailbox->put({"booking.md"}, "Your flight to Porto\n");
  auto mounts = std::make_shared<pemrik_core::testing::FixedMounts>();
  mounts->list = {live::Mount{*pemrik_core::vpath::parse("/personal/gmail/me"), mailbox}};
  // The cache is shared by the whole process and could still hold entries from another test.
  live::clear_cache();
  live::install_global(mounts);
  put("personal/trip.md", "flight to Lisbon\n");
  const PemrikServer server(root_, "claude");
  auto found = server.call_tool("grep", json{{"pattern", "flight"}});
  // Unmounts before the first ASSERT, since a failing one returns at once and would leave the
  // mailbox mounted for later tests.
  live::install_global(nullptr);
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->is_error) << text_of(found);
  // Line numbers start again in each file, while the closing totals cover both sources.
  EXPECT_EQ(text_of(found),
            "/personal/trip.md\n1: flight to Lisbon\n\n/personal/gmail/me/booking.md\n1: Your flight to Porto\n\n"
            "2 matches in 2 files (searched 2).");
  const auto events = activity();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/personal/trip.md", "/personal/gmail/me/booking.md"}));
}

}  // namespace
}  // namespace pemrik_mcp
