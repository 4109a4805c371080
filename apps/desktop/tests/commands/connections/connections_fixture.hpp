// The fixture of the Connections commands' end-to-end tests: pemrik-cmd over a drive with the
// vaults personal and work, connections written straight into the settings, and helpers to
// put files at drive paths and read the activity log.
#pragma once

#include "../ai/cmd_fixture.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pemrik_desktop::testing {

class ConnectionsTest : public CmdTest {
protected:
  void SetUp() override {
    CmdTest::SetUp();
    std::filesystem::create_directories(home());
    const auto vaults = settings().vault;
    for (const char* id : {"personal", "work"})
      ASSERT_TRUE(std::ranges::any_of(vaults, [&](const auto& vault) { return vault.id == id; })) << id;
  }

  // Adds the connection ("provider:account") in the vault with those parts.
  void connect(const std::string& key, const std::string& vault, std::vector<std::string> parts) {
    const auto colon = key.find(':');
    edit([&](pemrik_core::config::Config& settings) {
      settings.connection.push_back({key.substr(0, colon), key.substr(colon + 1), vault, parts, {}, {}, {}, {}});
    });
  }

  // The file or folder at a drive path, on disk.
  std::filesystem::path at(const std::string& path) const { return root() / path.substr(1); }
  void put(const std::string& path, const std::string& text) const { pemrik_core::testing::write_file(at(path), text); }

  // "{tool} {detail}" of every activity entry, oldest first.
  std::vector<std::string> activity() const {
    std::vector<std::string> out;
    if (auto events = pemrik_core::activity::read(drive()))
      for (const auto& event : *events) out.push_back(event.tool + " " + event.detail);
    return out;
  }

  // The events printed so far, as printed.
  std::vector<std::string> events(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& line : cmd().others())
      if (line.starts_with("{\"event\":\"" + name + "\"")) out.push_back(line);
    return out;
  }
};

}  // namespace pemrik_desktop::testing
