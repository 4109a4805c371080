// The endpoints file overlays the production addresses, LinkedIn's site among them.
#include "pemrik_sync/endpoints.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

TEST(Endpoints, AFileOverlaysTheProductionSitesOneByOne) {
  EXPECT_EQ(Endpoints::defaults().linkedin_site, "https://www.linkedin.com");
  pemrik_core::testing::TempFolder folder;
  const auto file = folder.path() / "endpoints.json";
  // The file sets two members and leaves github_api out, so the last comparison shows that a
  // member the file doesn't name keeps its value from defaults().
  pemrik_core::testing::write_file(file, R"({"linkedin_site": "http://127.0.0.1:4567", "spotify_port": 5000})");
  auto read = read_endpoints(file.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->linkedin_site, "http://127.0.0.1:4567");
  EXPECT_EQ(read->spotify_port, 5000);
  EXPECT_EQ(read->github_api, Endpoints::defaults().github_api);
  // A number where an address belongs makes the whole read fail; it doesn't fall back to the
  // default site.
  pemrik_core::testing::write_file(file, R"({"linkedin_site": 7})");
  EXPECT_FALSE(read_endpoints(file.string()));
}

}  // namespace
}  // namespace pemrik_sync
