// The Node fake of OpenAI's sign-in and plan endpoints (tests/js/fake-openai.mjs) for one
// test: its control file, which the test rewrites to change what it answers, and its log of
// the requests it had.
#pragma once

#include "../node_fake.hpp"
#include "../sync_fixture.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_sync::testing {

class OpenAiFake {
public:
  explicit OpenAiFake(const std::filesystem::path& folder)
      : control_(folder / "control.json"), log_(folder / "requests.log") {
    control({});
    node_.emplace("fake-openai.mjs", std::vector<std::string>{control_.string(), log_.string()});
  }

  bool started() const { return node_ && node_->port().has_value(); }
  std::string url(std::string_view path) const { return node_->url(path); }
  void control(const nlohmann::json& settings) const { write_file(control_, settings.dump()); }
  // The service goes away.
  void stop() { node_->stop(); }
  // Every request it had at the path, in order, keys as they came.
  std::vector<nlohmann::ordered_json> requests(std::string_view path) const {
    std::vector<nlohmann::ordered_json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (auto request = nlohmann::ordered_json::parse(line); request["path"] == path) out.push_back(request);
    return out;
  }

private:
  std::filesystem::path control_;
  std::filesystem::path log_;
  std::optional<NodeFake> node_;
};

}  // namespace pemrik_sync::testing
