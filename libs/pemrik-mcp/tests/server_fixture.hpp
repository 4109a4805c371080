// A drive in a temporary folder, with two vaults and two AI apps, for tests that call the
// server's tools as an app would; the web server's fixture makes its drive the same way.
#pragma once

#include "pemrik_mcp/server.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace pemrik_mcp::fixture {

namespace fs = std::filesystem;

inline constexpr std::string_view kSettings = R"(version = 1

[[vault]]
id = "personal"
name = "Personal"

[[vault]]
id = "work"
name = "Work"

[[client]]
id = "claude"
name = "Claude"
allow = ["/personal", "/work"]
deny = ["/work/hr"]

[[client]]
id = "scribe"
name = "Scribe"
allow = ["/personal"]
notes = "/personal/notes/scribe"

[[client]]
id = "blind"
name = "Blind"
deny = ["/work/hr"]
)";

// Replaces the settings of the drive at `root`.
inline void write_settings(const fs::path& root, std::string_view text) {
  std::ofstream(root / ".pemrik" / "config.toml") << text;
}
// A drive at `root` with these settings and the folder of its personal vault.
inline void write_drive(const fs::path& root, std::string_view settings) {
  fs::create_directories(root / ".pemrik");
  fs::create_directories(root / "personal");
  write_settings(root, settings);
}

// A drive in a temporary folder with the settings above.
class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = folder_.path();
    write_drive(root_, kSettings);
  }
  void write_settings(std::string_view text) { fixture::write_settings(root_, text); }
  std::vector<pemrik_core::activity::Event> activity() {
    auto drive = pemrik_core::drive::Drive::open(root_);
    auto events = pemrik_core::activity::read(*drive);
    return events ? *events : std::vector<pemrik_core::activity::Event>{};
  }
  static std::string text_of(const CallOutcome& outcome) {
    if (!outcome) return "rpc error: " + outcome.error().message;
    std::string text;
    for (const auto& block : outcome->content) text += block.text;
    return text;
  }

  // A drive file with the given text, its folders made.
  void put(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  pemrik_core::testing::TempFolder folder_{"pemrik-mcp"};
  fs::path root_;
};

}  // namespace pemrik_mcp::fixture
