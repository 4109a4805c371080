// What the live Gmail tests share: a drive, the Google fake on loopback serving a mailbox of
// hand-written messages, the account's refresh token in a memory store, and the source.
#pragma once

#include "node_fake.hpp"
#include "pemrik_sync/live/google/gmail.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"
#include "sync_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace pemrik_sync::live::google::testing {

inline const std::string kAccount = "Ann.Example@example.com";

struct Mail {
  std::string id;
  std::string date;      // the Date header; empty for none
  std::string internal;  // Gmail's internal date, RFC 3339 UTC
  std::string subject;
  std::string body = "Hello there.";
  std::vector<std::string> labels = {"INBOX"};
  bool message_id = true;
};

// Milliseconds since 1970 of "2024-03-05T10:00:00Z".
inline std::string millis(const std::string& rfc3339) {
  std::tm t{};
  ::strptime(rfc3339.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
  return std::to_string(static_cast<long long>(::timegm(&t)) * 1000);
}

inline nlohmann::json scenario_message(const Mail& mail) {
  std::string text =
      "From: Bob Sender <bob@example.com>\r\nTo: ann.example@example.com\r\nSubject: " + mail.subject + "\r\n";
  if (!mail.date.empty()) text += "Date: " + mail.date + "\r\n";
  if (mail.message_id) text += "Message-ID: <" + mail.id + "@example.com>\r\n";
  text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + mail.body + "\r\n";
  return {{"id", mail.id}, {"internalDate", millis(mail.internal)}, {"labelIds", mail.labels}, {"text", text}};
}

class GmailLiveTest : public pemrik_sync::testing::SyncDriveTest {
protected:
  // Starts the fake on the mailbox, oldest message first (Gmail lists the newest first).
  void start(const std::vector<Mail>& mails) {
    nlohmann::json scenario{{"labels", nlohmann::json::array({{{"id", "INBOX"}, {"name", "INBOX"}, {"type", "system"}},
                                                              {{"id", "Label_1"}, {"name", "Work"}}})},
                            {"messages", nlohmann::json::array()}};
    for (const auto& mail : mails) scenario["messages"].push_back(scenario_message(mail));
    pemrik_sync::testing::write_file(folder_.path() / "scenario.json", scenario.dump());
    fake.emplace("fake-google-api.mjs", std::vector<std::string>{(folder_.path() / "scenario.json").string()});
    ASSERT_TRUE(fake->port()) << "the Google fake did not start";
    endpoints = Endpoints::defaults();
    endpoints.google_token = fake->url("/token");
    endpoints.gmail_api = fake->url("");
    ASSERT_TRUE(secrets->set("google:ann.example@example.com", "refresh-1"));
    account =
        std::make_shared<const Account>(endpoints, pemrik_core::config::GoogleApp{"id", "secret"}, kAccount, secrets);
    source.emplace(std::make_shared<GmailInner>(drive(), vault, account));
  }
  // A second source over the same account, with empty caches.
  Gmail fresh(std::string in_vault) const {
    return Gmail(std::make_shared<GmailInner>(drive(), std::move(in_vault), account));
  }

  nlohmann::json log() const {
    return nlohmann::json::parse(pemrik_sync::testing::shell("curl -sf " + fake->url("/_control/log")).out);
  }
  void control(const nlohmann::json& order) const {
    pemrik_sync::testing::write_file(folder_.path() / "order.json", order.dump());
    EXPECT_EQ(pemrik_sync::testing::shell("curl -sf -XPOST --data-binary @'" +
                                          (folder_.path() / "order.json").string() + "' " + fake->url("/_control"))
                  .status,
              0);
  }
  void clear_log() const { control({{"clear_log", true}}); }
  // Requests to the mailbox whose path ends so, and of those with format= the format.
  std::size_t asked(std::string_view tail, std::string_view format = "") const {
    std::size_t n = 0;
    for (const auto& entry : log()) {
      const std::string path = entry["path"];
      if (!path.ends_with(tail)) continue;
      if (!format.empty() && entry["query"].value("format", "") != format) continue;
      ++n;
    }
    return n;
  }
  // The page size of the last id listing.
  std::string max_results() const {
    std::string out;
    for (const auto& entry : log()) {
      if (entry["path"] == "/gmail/v1/users/me/messages") out = entry["query"].value("maxResults", "");
    }
    return out;
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& entry : log()) {
      if (entry["path"] == "/gmail/v1/users/me/messages") out.push_back(entry["query"].value("q", ""));
    }
    return out;
  }

  std::string vault = "personal";
  std::optional<pemrik_sync::testing::NodeFake> fake;
  Endpoints endpoints;
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets =
      std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  std::shared_ptr<const Account> account;
  std::optional<Gmail> source;
};

}  // namespace pemrik_sync::live::google::testing

namespace pemrik_sync::live::google::testing {
inline std::string note() { return pemrik_sync::live::google::note_text(); }
inline std::uint64_t note_size() { return note().size(); }
}  // namespace pemrik_sync::live::google::testing
