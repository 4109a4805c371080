#include "server_fixture.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;
namespace live = pemrik_core::live;

// A mailbox read live, whose word search answers each hit with its own text.
class Mailbox : public live::LiveSource {
public:
  std::string name() const override { return "mailbox"; }
  pemrik_core::Result<std::vector<live::LiveEntry>> list(const live::Names&) const override {
    return std::vector<live::LiveEntry>{live::LiveEntry::file("booking.md")};
  }
  pemrik_core::Result<live::LiveDoc> read(const live::Names&) const override {
    return live::LiveDoc{"Your flight to Porto\n", {}, {}, {}, {}, {}};
  }
  pemrik_core::Result<std::vector<live::LiveHit>> search(const live::LiveQuery&) const override {
    return std::vector<live::LiveHit>{{{"booking.md"}, "Your flight to Porto\n"}};
  }
};

struct Mounts : live::MountProvider {
  std::vector<live::Mount> mounts(const pemrik_core::Drive&) const override {
    return {live::Mount{*pemrik_core::vpath::parse("/personal/gmail/me"), std::make_shared<Mailbox>()}};
  }
};

TEST_F(ServerTest, GrepAnswersWithLiveHitsAfterTheDriveFiles) {
  live::clear_cache();
  live::install_global(std::make_shared<Mounts>());
  put("personal/trip.md", "flight to Lisbon\n");
  const PemrikServer server(root_, "claude");
  auto found = server.call_tool("grep", json{{"pattern", "flight"}});
  live::install_global(nullptr);
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->is_error) << text_of(found);
  EXPECT_EQ(text_of(found),
            "/personal/trip.md\n1: flight to Lisbon\n\n/personal/gmail/me/booking.md\n1: Your flight to Porto\n\n"
            "2 matches in 2 files (searched 2).");
  const auto events = activity();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/personal/trip.md", "/personal/gmail/me/booking.md"}));
}

}  // namespace
}  // namespace pemrik_mcp
