// A drive with a Spotify connection "Alex", the scripted fake as the Web API and
// oauth2-mock-server as the token address, and clients whose waits are recorded, not slept.
#pragma once

#include "pemrik_sync/spotify/spotify.hpp"

#include "scripted_fake.hpp"
#include "sync_fixture.hpp"

#include <fstream>
#include <memory>

namespace pemrik_sync::spotify::testing {

using namespace pemrik_sync::testing;

class SpotifyTest : public SyncDriveTest {
protected:
  static void SetUpTestSuite() {
    api_ = std::make_unique<ScriptedFake>();
    tokens_log_ = std::make_unique<TempFolder>("pemrik-spotify-tokens");
    tokens_ = std::make_unique<NodeFake>("fake-spotify-token.mjs",
                                         std::vector<std::string>{(tokens_log_->path() / "log").string()});
  }
  static void TearDownTestSuite() {
    tokens_.reset();
    api_.reset();
    tokens_log_.reset();
  }
  void SetUp() override {
    SyncDriveTest::SetUp();
    ASSERT_TRUE(api_->ready() && tokens_->port());
    api_->clear_log();
    std::ofstream(tokens_log_->path() / "log", std::ios::trunc);
    connect("spotify", "Alex", "personal", {"top"});
  }

  Spotify client(std::string refresh = "R0") {
    Endpoints endpoints;
    endpoints.spotify_api = api_->base();
    endpoints.spotify_token = tokens_->url("/token");
    auto made = Spotify::make(pemrik_core::net::Client(), endpoints, "app", secrets_, drive(), "Alex", std::move(refresh));
    made.sleep = [this](std::chrono::milliseconds wait, std::stop_token) { waits_.push_back(wait); };
    made.clock = [this] { return now_; };
    return made;
  }
  std::vector<nlohmann::json> refreshes() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(tokens_log_->path() / "log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  static inline std::unique_ptr<ScriptedFake> api_;
  static inline std::unique_ptr<TempFolder> tokens_log_;
  static inline std::unique_ptr<NodeFake> tokens_;
  MemorySecrets secrets_;
  std::vector<std::chrono::milliseconds> waits_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
};

}  // namespace pemrik_sync::spotify::testing
