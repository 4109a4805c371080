/*
 * Tests the sign-in steps that need no real service: checking the chosen parts and the vault,
 * opening the browser address, and waiting on a loopback port. The fixture passes an opener that
 * only notes each address, so an empty list proves that a sign-in failed before the browser step.
 * Sign-ins that do get that far block while they wait for an answer, so they run on another thread
 * and are ended through a stop token.
 */
#include "pemrik_sync/oauth/listener.hpp"
#include "pemrik_sync/syncer.hpp"

#include "../sync_fixture.hpp"

#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace pemrik_sync {
namespace {

using namespace std::chrono_literals;

// A success becomes the text "no error", so an unexpected one shows up as a readable mismatch
// instead of an access to an error that isn't there.
std::string error_of(const auto& result) { return result ? std::string("no error") : result.error().message(); }

class Connect : public testing::SyncDriveTest {
protected:
  void SetUp() override {
    SyncDriveTest::SetUp();
    // Both apps are set up here so that a sign-in gets past the check for them and fails, if it
    // does, for the reason under test.
    edit([](pemrik_core::config::Config& s) {
      s.google = pemrik_core::config::GoogleApp{"google-client", "google-secret"};
      s.spotify = pemrik_core::config::SpotifyApp{"spotify-client"};
    });
    syncer_.emplace(Syncer::with_endpoints(drive(), secrets_, Endpoints::defaults()));
  }
  // An opener that only notes the address, as a browser left alone would.
  services::OpenBrowser noting() {
    // The lock is needed because the sign-in may call this from its own thread while the test
    // polls opened().
    return [this](std::string_view address) -> Status {
      std::lock_guard hold(lock_);
      opened_.emplace_back(address);
      return {};
    };
  }
  // Returns a copy, so the caller can look at it after the lock is released and while further
  // addresses arrive.
  std::vector<std::string> opened() {
    std::lock_guard hold(lock_);
    return opened_;
  }

  pemrik_secrets::testing::MemorySecrets secrets_;
  std::optional<Syncer> syncer_;
  std::mutex lock_;
  std::vector<std::string> opened_;
};

TEST(Chosen, OfferedPartsInTheirOrderEachOnce) {
  const std::vector<std::string_view> offered = {"chats", "groups", "channels"};
  EXPECT_EQ(chosen({}, offered, "Telegram").value(), (std::vector<std::string>{"chats", "groups", "channels"}));
  // The result follows the order of the request, not of the offer, and a repeated part keeps its
  // first place: groups, chats, groups becomes groups, chats.
  EXPECT_EQ(chosen({"groups", "chats", "groups"}, offered, "Telegram").value(), (std::vector<std::string>{"groups", "chats"}));
  // Names are compared with their case, so "Chats" is not "chats".
  EXPECT_EQ(error_of(chosen({"Chats"}, offered, "Telegram")),
            "Telegram sign-in didn't finish: Telegram can bring in chats, groups, channels \u2014 not \"Chats\"");
}

TEST_F(Connect, WrongChoicesFailBeforeTheBrowserOpens) {
  EXPECT_EQ(error_of(syncer_->connect_google("personal", {"gmail", "photos"}, std::nullopt, noting())),
            "Google sign-in didn't finish: Google can bring in gmail, drive, calendar, contacts, youtube \u2014 not "
            "\"photos\"");
  // For Google an empty choice is refused, unlike in chosen, where it stands for everything on
  // offer.
  EXPECT_EQ(error_of(syncer_->connect_google("personal", {}, std::nullopt, noting())),
            "Google sign-in didn't finish: choose what to bring in: Gmail, Google Drive, Calendar, Contacts or YouTube");
  // The vault exists as "personal"; its id has to match in case as well.
  EXPECT_EQ(error_of(syncer_->connect_google("Personal", {"gmail"}, std::nullopt, noting())), "unknown vault \"Personal\"");
  EXPECT_EQ(error_of(syncer_->connect_spotify("personal", {"podcasts"}, std::nullopt, noting())),
            "Spotify sign-in didn't finish: Spotify can bring in listening, library, playlists, top \u2014 not "
            "\"podcasts\"");
  EXPECT_EQ(error_of(syncer_->connect_telegram("personal", {"Chats"}, std::nullopt, nullptr)),
            "Telegram sign-in didn't finish: Telegram can bring in chats, groups, channels \u2014 not \"Chats\"");
  EXPECT_EQ(error_of(syncer_->connect_whatsapp("personal", {})),
            "WhatsApp for Mac isn't available in this build yet");
  // Checked before the next edit, so it covers all the refusals above.
  EXPECT_TRUE(opened().empty());
  // With the app removed, the same call with an empty choice fails for the missing app, which
  // shows that Spotify takes an empty choice.
  edit([](pemrik_core::config::Config& s) { s.spotify.reset(); });
  EXPECT_EQ(error_of(syncer_->connect_spotify("personal", {}, std::nullopt, noting())),
            Error(error::NoSpotifyApp{}).message());
}

TEST_F(Connect, AHeldSpotifyPortFailsAtOnceNamingIt) {
  // Port 0 lets the system pick a free port, and holder keeps it occupied until the test ends, so
  // the sign-in below is sure to find it taken.
  auto holder = oauth::Listener::bind(0);
  ASSERT_TRUE(holder);
  Endpoints endpoints = Endpoints::defaults();
  endpoints.spotify_port = holder->port();
  const Syncer syncer = Syncer::with_endpoints(drive(), secrets_, endpoints);
  // The expected text includes the system's error number, which is 98 for an address in use on
  // Linux.
  EXPECT_EQ(error_of(syncer.connect_spotify("personal", {}, std::nullopt, noting())),
            fmt::format("Spotify sign-in didn't finish: Pemrik waits for Spotify's answer at 127.0.0.1:{}, but "
                        "couldn't listen there (Address already in use (os error 98)) \u2014 close whatever uses that "
                        "port and try again",
                        holder->port()));
  EXPECT_TRUE(opened().empty());
}

TEST_F(Connect, TheGoogleAuthorizeAddressAsksEachScopeOnce) {
  std::stop_source stop;
  // connect_google returns only after an answer or a stop, so it needs a thread of its own.
  auto connecting = std::async(std::launch::async, [&] {
    return syncer_->connect_google("personal", {"gmail", "drive", "gmail"}, std::nullopt, noting(), stop.get_token());
  });
  while (opened().empty()) std::this_thread::sleep_for(10ms);
  const auto address = pemrik_core::net::Url::parse(opened().front());
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host(), "accounts.google.com");
  const std::string query = address->query().value_or("");
  // The search ends right before the port, as that differs from run to run.
  EXPECT_NE(query.find("client_id=google-client&redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos) << query;
  // Gmail was asked for twice, yet its scope stands here once, followed directly by the one for
  // Drive.
  EXPECT_NE(query.find("&response_type=code&scope=openid+email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail."
                       "readonly+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.readonly&code_challenge="),
            std::string::npos)
      << query;
  EXPECT_NE(query.find("&code_challenge_method=S256&state="), std::string::npos);
  EXPECT_TRUE(query.ends_with("&access_type=offline&prompt=select_account+consent&include_granted_scopes=true")) << query;

  // Cancelling ends the connect and frees the loopback port at once.
  const auto at = query.find("127.0.0.1%3A") + std::string("127.0.0.1%3A").size();
  // stoi reads the digits after the encoded colon and stops at the first other character, which
  // leaves just the port.
  const auto port = static_cast<std::uint16_t>(std::stoi(query.substr(at)));
  stop.request_stop();
  // get waits until the sign-in has returned, so the port and the stores are checked only after
  // its cleanup.
  auto cancelled = connecting.get();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is<error::Stopped>());
  // Binding the same port works only if the cancelled sign-in has closed its listener.
  EXPECT_TRUE(oauth::Listener::bind(port));
  EXPECT_TRUE(secrets_.all().empty());
  EXPECT_TRUE(settings().connection.empty());

  // A later sign-in starts normally.
  std::stop_source again;
  // A stop source can't be reset once stop was requested, so the second sign-in gets a new one.
  auto next = std::async(std::launch::async, [&] {
    return syncer_->connect_google("personal", {"youtube"}, std::nullopt, noting(), again.get_token());
  });
  while (opened().size() < 2) std::this_thread::sleep_for(10ms);
  // The first address is still in the list, so a count of two means that the second sign-in has
  // reached the browser step.
  again.request_stop();
  EXPECT_FALSE(next.get());
}

}  // namespace
}  // namespace pemrik_sync
