// The fixture of the AI settings commands' tests: the command fixture with no Anthropic key
// in the environment, a PATH that finds no Claude Code but what the test puts in `bin()`,
// and a private runtime folder.
#pragma once

#include "cmd_fixture.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace pemrik_desktop::testing {

class AiTest : public CmdTest {
protected:
  void SetUp() override {
    CmdTest::SetUp();
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }
  std::vector<std::string> environment() const override {
    auto env = CmdTest::environment();
    env.push_back("ANTHROPIC_API_KEY=");
    env.push_back("PATH=" + bin().string() + ":/usr/bin:/bin");
    env.push_back("XDG_RUNTIME_DIR=" + runtime().string());
    return env;
  }
  std::filesystem::path bin() const { return temp_.path() / "bin path"; }
  std::filesystem::path runtime() const { return temp_.path() / "run"; }

  // The reply's value, parsed in order.
  static nlohmann::ordered_json ok(const std::string& reply) {
    auto line = nlohmann::ordered_json::parse(reply);
    EXPECT_TRUE(line.contains("ok")) << reply;
    return line.value("ok", nlohmann::ordered_json());
  }
  pemrik_core::config::AiSettings ai() const { return settings().ai.value_or(pemrik_core::config::AiSettings{}); }
};

}  // namespace pemrik_desktop::testing
