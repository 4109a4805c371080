// The scripted REST fake (tests/js/fake-scripted.mjs) for the GitHub and Spotify tests: a
// route script the test writes and rewrites, two loopback ports ("another host") and the log
// of every request the fake saw.
#pragma once

#include "node_fake.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pemrik_sync::testing {

class ScriptedFake {
public:
  ScriptedFake()
      : folder_("pemrik-scripted-fake"), script_file_((folder_.path() / "script.json").string()),
        log_file_((folder_.path() / "log.jsonl").string()), node_(start(script_file_, log_file_)) {}

  bool ready() const { return node_.port().has_value() && node_.announced().contains("other"); }
  std::string base() const { return node_.url(""); }
  std::string other() const {
    return "http://127.0.0.1:" + std::to_string(node_.announced().value("other", 0));
  }

  // Replaces the whole route script; the answers' counters start again.
  // (A braced list of one route arrives as that route itself, so one object is one route.)
  void script(const nlohmann::json& routes) {
    nlohmann::json all = routes.is_array() ? routes : nlohmann::json::array({routes});
    nlohmann::json out = nlohmann::json::object();
    out["routes"] = std::move(all);
    std::ofstream(script_file_, std::ios::trunc) << out.dump();
  }
  // Every request seen so far, in order.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(log_file_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
  }
  void clear_log() { std::ofstream(log_file_, std::ios::trunc); }
  // The paths of the logged requests, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& line : log()) out.push_back(line["path"].get<std::string>());
    return out;
  }

private:
  static NodeFake start(const std::string& script, const std::string& log) {
    std::ofstream(script) << R"({"routes":[]})";
    std::ofstream{log};
    return NodeFake("fake-scripted.mjs", {script, log});
  }

  pemrik_core::testing::TempFolder folder_;
  std::string script_file_;
  std::string log_file_;
  NodeFake node_;
};

// One route of a script: `answers` in order, the last one repeating.
inline nlohmann::json route(std::string path, nlohmann::json answers, nlohmann::json query = nullptr) {
  if (!answers.is_array()) answers = nlohmann::json::array({std::move(answers)});
  nlohmann::json r = {{"path", std::move(path)}, {"answers", std::move(answers)}};
  if (!query.is_null()) r["query"] = std::move(query);
  return r;
}
inline nlohmann::json answer(int status, nlohmann::json json = nullptr, nlohmann::json headers = nullptr) {
  nlohmann::json a = {{"status", status}};
  if (!json.is_null()) a["json"] = std::move(json);
  if (!headers.is_null()) a["headers"] = std::move(headers);
  return a;
}

}  // namespace pemrik_sync::testing
