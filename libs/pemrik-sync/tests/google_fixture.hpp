// What the end-to-end tests of the Google parts other than Gmail share: one connected Google
// account whose parts are given, its refresh token in the real Secret Service, the Google
// fake started on a scenario, sync-driver runs read back part by part, and /_control orders.
#pragma once

#include "node_fake.hpp"
#include "sync_fixture.hpp"

#include "pemrik_core/filing/places.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_sync::testing {

inline const std::string kGoogleAccount = "ann.example@example.com";
inline const std::string kGoogleName = "google:" + kGoogleAccount;

class GoogleSyncTest : public SyncDriveTest {
protected:
  explicit GoogleSyncTest(std::vector<std::string> parts) : parts_(std::move(parts)) {}

  void SetUp() override {
    if (!std::getenv("PEMRIK_SECRET_SERVICE")) GTEST_SKIP() << "runs inside a keyring session (in-keyring.sh)";
    SyncDriveTest::SetUp();
    edit([](pemrik_core::config::Config& s) {
      s.google = pemrik_core::config::GoogleApp{"test-client", "test-secret"};
    });
    connect("google", kGoogleAccount, "personal", parts_);
    ASSERT_EQ(driver("secret set " + kGoogleName + " refresh-1").status, 0);
  }
  void TearDown() override {
    if (std::getenv("PEMRIK_SECRET_SERVICE")) (void)driver("secret delete " + kGoogleName);
  }

  static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

  // Starts the fake on the scenario, written into `data_`, with every Google API pointed at it.
  void start_fake(const nlohmann::json& scenario) {
    std::filesystem::create_directories(data_);
    write_file(data_ / "scenario.json", scenario.dump());
    fake_.emplace("fake-google-api.mjs", std::vector<std::string>{(data_ / "scenario.json").string()});
    ASSERT_TRUE(fake_->port()) << "the Google fake did not start";
    const auto base = fake_->url("");
    write_file(folder_.path() / "endpoints.json",
               nlohmann::json{{"google_token", fake_->url("/token")},
                              {"drive_api", base},
                              {"calendar_api", base},
                              {"people_api", base},
                              {"youtube_api", base}}
                   .dump());
  }
  Shell driver(const std::string& args) {
    return shell("TZ=UTC " PEMRIK_SYNC_DRIVER " --drive " + quoted(root()) + " --endpoints " +
                 quoted(folder_.path() / "endpoints.json") + " " + args + " 2>" + quoted(folder_.path() / "stderr"));
  }
  // The part's outcome as sync-driver prints it, with "ok" and the progress records.
  nlohmann::json run_part(const std::string& part, const std::string& options = "") {
    using nlohmann::json;
    const auto done = driver("sync " + kGoogleName + " " + options);
    EXPECT_EQ(done.status, 0) << read_file(folder_.path() / "stderr");
    auto out = json::parse(done.out, nullptr, false);
    if (!out.is_object() || !out.contains(part)) {
      ADD_FAILURE() << done.out << read_file(folder_.path() / "stderr");
      return json::object();
    }
    json result = out[part];
    result["ok"] = out["ok"];
    result["peak_rss_kib"] = out.value("peak_rss_kib", 0);
    result["run_rise_kib"] = out.value("run_rise_kib", 0);
    result["progress"] = json::array();
    std::ifstream lines(folder_.path() / "stderr");
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.contains("phase")) result["progress"].push_back(parsed);
    }
    return result;
  }
  void control(const nlohmann::json& order) {
    write_file(folder_.path() / "order.json", order.dump());
    EXPECT_EQ(shell("curl -sf -XPOST --data-binary @" + quoted(folder_.path() / "order.json") + " " +
                    fake_->url("/_control"))
                  .status,
              0);
  }
  // The account's folder of one service, on this computer.
  std::filesystem::path part_folder(std::string_view service) {
    return drive().os_path(*pemrik_core::filing::source_folder(drive(), "personal", service, kGoogleAccount));
  }
  nlohmann::json fake_log() { return nlohmann::json::parse(shell("curl -sf " + fake_->url("/_control/log")).out); }

  std::vector<std::string> parts_;
  std::filesystem::path data_ = folder_.path() / "google-data";
  std::optional<NodeFake> fake_;
};

}  // namespace pemrik_sync::testing
