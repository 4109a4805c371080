// A LinkedIn page for the tests of the LinkedIn window's desktop side: it answers the bridge's
// expressions as the page script would, over the recorder's scripted window. Jobs queue the
// events the test gives them and hand them out over `take()` calls.
#pragma once

#include "pemrik_desktop_testing/recorder.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop::testing {

class FakePage {
public:
  using json = nlohmann::json;

  explicit FakePage(Recorder& app) : app_(app) {
    app_.script_linkedin({[this](std::string_view expression) { return answer(expression); }, {}});
  }

  // What the page tells.
  bool signed_in = true;
  bool loaded = true;
  bool has_bridge = true;
  bool busy = false;
  std::string archive = "can_request";
  // The download the "ready" page starts: its proposed name and its bytes.
  std::string download_name = "Complete_LinkedInDataExport_12-28-2026.zip";
  std::string download_bytes;
  bool download_fails = false;
  json me = json::parse(R"({"data": {"firstName": "Ada", "lastName": "Lovelace",
                                     "entityUrn": "urn:li:fs_miniProfile:ADA1", "publicIdentifier": "ada-l"}})");
  // The events of a messages job, given its arguments; "done" is added.
  std::function<std::vector<json>(const json& args)> messages = [](const json&) { return std::vector<json>{}; };
  // Each job's events come over this many take() calls, `running` true until the last.
  int takes_per_job = 1;
  // Answers of take() given instead of the job's, first to last (text as the page answers).
  std::deque<std::string> scripted_takes;

  std::vector<json> messages_args() const {
    std::lock_guard held(mutex_);
    return messages_args_;
  }

  std::optional<std::string> answer(std::string_view expression) {
    std::lock_guard held(mutex_);
    if (!has_bridge) return expression.find(": false") != std::string_view::npos ? "false" : "null";
    if (expression.find(".state()") != std::string_view::npos) {
      return json{{"url", app_.linkedin_address().value_or("")}, {"loaded", loaded}, {"signedIn", signed_in}}.dump();
    }
    if (expression.find(".me()") != std::string_view::npos) {
      if (busy) return "false";
      queue({json{{"type", "me"}, {"json", me}}});
      return "true";
    }
    if (auto at = expression.find(".messages("); at != std::string_view::npos) {
      if (busy) return "false";
      const auto start = at + 10;
      const auto end = expression.rfind(") :");
      const json args = json::parse(expression.substr(start, end - start));
      messages_args_.push_back(args);
      queue(messages(args));
      return "true";
    }
    if (expression.find(".take()") != std::string_view::npos) {
      if (!scripted_takes.empty()) {
        std::string next = scripted_takes.front();
        scripted_takes.pop_front();
        return next;
      }
      if (takes_.empty()) return R"({"events":[],"running":false})";
      std::string next = takes_.front();
      takes_.pop_front();
      return next;
    }
    if (expression.find(".archive(true)") != std::string_view::npos) {
      if (archive == "ready") start_download();
      return json{{"state", archive}}.dump();
    }
    return "null";
  }

private:
  void queue(std::vector<json> events) {
    events.push_back(json{{"type", "done"}});
    const std::size_t per = (events.size() + takes_per_job - 1) / takes_per_job;
    for (std::size_t i = 0; i < events.size(); i += per) {
      json part = json::array();
      for (std::size_t j = i; j < std::min(events.size(), i + per); ++j) part.push_back(events[j]);
      takes_.push_back(json{{"events", part}, {"running", i + per < events.size()}}.dump());
    }
  }

  void start_download() {
    auto setup = app_.linkedin_setup();
    if (!setup) return;
    auto path = setup->download_requested(download_name, "https://www.linkedin.com/dms/export.zip");
    if (!path) return;
    {
      std::FILE* file = std::fopen(path->c_str(), "wb");
      if (file) {
        std::fwrite(download_bytes.data(), 1, download_bytes.size(), file);
        std::fclose(file);
      }
    }
    setup->download_finished(!download_fails);
  }

  Recorder& app_;
  mutable std::mutex mutex_;
  std::deque<std::string> takes_;
  std::vector<json> messages_args_;
};

}  // namespace pemrik_desktop::testing
