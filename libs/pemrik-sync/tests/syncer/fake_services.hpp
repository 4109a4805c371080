// Fake sessions and fake Google parts for the tests of runs and records: each part answers
// from a script, every call is recorded, and the fakes are taken out again after the test.
#pragma once

#include "pemrik_core/filing/report.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/syncer.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pemrik_sync::testing {

using pemrik_core::filing::Report;

// Gives a report in which only the number of added items is set, for scripting a part's outcome.
inline Report added(std::uint64_t count) {
  Report report;
  report.added = count;
  return report;
}

// The constructor installs functions that hold a pointer to this object, and the destructor
// replaces them with empty ones, so the object has to live as long as anything may call a service.
// A call is recorded by name, its script is looked up under that name, the script's action runs,
// and then the scripted result is returned.
class FakeServices {
public:
  // What a part does when it runs: its result, after an action of the test's (a pause, a stop).
  struct Part {
    Part() = default;
    // Not explicit, so a test can pass a Result<Report> where a Part is wanted.
    Part(Result<Report> outcome, std::function<void()> action = {})
        : result(std::move(outcome)), during(std::move(action)) {}
    // A part that was never scripted succeeds with an empty report.
    Result<Report> result = Report{};
    std::function<void()> during;
  };

  FakeServices() {
    services::GoogleParts google;
    for (const char* name : {"gmail", "drive", "calendar", "contacts", "youtube"}) {
      // One function is made for each name and then put into the one field that matches it; the
      // name is also the second word of the script key, as in "google gmail".
      auto run = [this, name = std::string(name)](const services::GooglePart& part) -> Result<Report> {
        return run_part("google " + name, part);
      };
      if (std::string(name) == "gmail") google.gmail = run;
      if (std::string(name) == "drive") google.drive = run;
      if (std::string(name) == "calendar") google.calendar = run;
      if (std::string(name) == "contacts") google.contacts = run;
      if (std::string(name) == "youtube") google.youtube = run;
    }
    // Uses the same recording and scripting as the parts, but passes on just the error, because
    // the caller expects a status and no report.
    google.clear_copies = [this](const services::GooglePart& part) -> Status {
      auto result = run_part("google clear", part);
      if (!result) return fail(result.error());
      return {};
    };
    google.remove_gmail_copies = [this](const google::Google& client, const pemrik_core::Drive&, std::string_view,
                                        std::string_view account, std::chrono::year_month_day before) -> Status {
      // Of the date only the year is recorded, so a call might read "remove gmail ann token 2024".
      record("remove gmail " + std::string(account) + " " + client.refresh_token + " " +
             std::to_string(static_cast<int>(before.year())));
      // A test can make this step fail by setting removal, whereas removing Drive copies below
      // succeeds each time.
      return removal;
    };
    google.remove_drive_copies = [this](const google::Google&, const pemrik_core::Drive&, std::string_view,
                                        std::string_view account) -> Status {
      record("remove drive " + std::string(account));
      return {};
    };
    services::install(std::move(google));

    services::GitHub github;
    github.open = [this](const services::SessionStart& start) { return open_session("github", start); };
    services::install(std::move(github));
    services::Spotify spotify;
    spotify.open = [this](const services::SessionStart& start) { return open_session("spotify", start); };
    spotify.remember_user = [this](const pemrik_core::Drive&, std::string_view vault, std::string_view account,
                                   std::string_view user) -> Status {
      record(fmt::format("spotify user {} {} {}", vault, account, user));
      return {};
    };
    services::install(std::move(spotify));
    services::Telegram telegram;
    telegram.open = [this](const pemrik_core::config::TelegramApp&, std::string_view session,
                           std::stop_token) -> Result<std::unique_ptr<services::TelegramClient>> {
      record("telegram open " + std::string(session));
      // Opening fails after it is recorded, so no fake client is needed, and tests can still see
      // which session was used.
      return fail(error::Service{"no Telegram here"});
    };
    telegram.sign_out = [this](const pemrik_core::config::TelegramApp&, std::string_view session,
                               std::stop_token) -> Status {
      record("telegram sign out " + std::string(session));
      return {};
    };
    services::install(std::move(telegram));
    services::WhatsApp whatsapp;
    whatsapp.sync = [this](const pemrik_core::Drive&, std::string_view, std::string_view account,
                           const std::vector<std::string>&, const std::filesystem::path&,
                           const std::function<void(std::uint64_t, std::uint64_t)>& counter) -> Result<Report> {
      record("whatsapp " + std::string(account));
      // Reports progress once, as 1 of 2, before the result is returned, so that the way progress
      // is passed on can be tested.
      counter(1, 2);
      // Only the scripted result is used here; the script's action isn't run.
      return script("whatsapp").result;
    };
    services::install(std::move(whatsapp));
  }

  // The installed functions would otherwise keep pointing to an object that is gone and be called
  // by a later test.
  ~FakeServices() {
    services::install(services::GoogleParts{});
    services::install(services::GitHub{});
    services::install(services::Spotify{});
    services::install(services::Telegram{});
    services::install(services::WhatsApp{});
  }

  // "google gmail", "github repos", "spotify top", "whatsapp", "google clear".
  void set(const std::string& name, Part part) {
    // A later script for the same name replaces the earlier one, and the new one counts from the
    // next call on.
    std::lock_guard hold(lock_);
    parts_[name] = std::move(part);
  }

  std::vector<std::string> calls() const {
    std::lock_guard hold(lock_);
    return calls_;
  }

  // Not guarded by lock_, like the three fields below it, so set or read them only while no part
  // is running.
  Status removal;
  // The options and flags the last Google part was given.
  std::optional<std::chrono::year_month_day> since_seen;
  bool live_seen = false;
  std::uint32_t recent_seen = 0;

private:
  class Session final : public services::Session {
  public:
    // Keeps a reference to the fakes and not a copy, so its calls land in the same list and a
    // session must not outlive them.
    Session(FakeServices& fakes, std::string service) : fakes_(fakes), service_(std::move(service)) {}
    Result<Report> sync(std::string_view part) override {
      // Recorded before the action runs, so an action that looks at calls() already finds this
      // one.
      fakes_.record(service_ + " " + std::string(part));
      const auto scripted = fakes_.script(service_ + " " + std::string(part));
      if (scripted.during) scripted.during();
      return scripted.result;
    }
    Status finish() override {
      fakes_.record(service_ + " finish");
      return {};
    }

  private:
    FakeServices& fakes_;
    std::string service_;
  };

  Result<std::unique_ptr<services::Session>> open_session(const std::string& service,
                                                          const services::SessionStart& start) {
    // Account and token go into the record, as in "github open ann token", which lets a test check
    // which secret was handed over.
    record(service + " open " + start.account + " " + start.token);
    return std::unique_ptr<services::Session>(std::make_unique<Session>(*this, service));
  }

  Result<Report> run_part(const std::string& name, const services::GooglePart& part) {
    record(name + " " + part.client.refresh_token);
    // Each run overwrites these, so after several parts they show what the last one was given.
    since_seen = part.options.since;
    live_seen = part.gmail_live;
    recent_seen = part.recent_days;
    const auto scripted = script(name);
    // No lock is held here and scripted is a copy, so the action may call set or calls without
    // blocking on itself, even to change the script that is running.
    if (scripted.during) scripted.during();
    return scripted.result;
  }

  // Returns a copy made under the lock; a reference into parts_ could change while the caller uses
  // it.
  Part script(const std::string& name) {
    std::lock_guard hold(lock_);
    const auto found = parts_.find(name);
    return found == parts_.end() ? Part{} : found->second;
  }

  void record(std::string call) {
    std::lock_guard hold(lock_);
    calls_.push_back(std::move(call));
  }

  // Mutable because calls() is const and still has to lock. It isn't recursive, so no method may
  // call another that locks while holding it.
  mutable std::mutex lock_;
  std::map<std::string, Part> parts_;
  std::vector<std::string> calls_;
};

}  // namespace pemrik_sync::testing
