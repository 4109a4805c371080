// The fixture of the AI access commands' end-to-end tests: a drive with the vaults Persona,
// Work and Personal in a temporary folder that is also the home folder, and pemrik-cmd over it.
#pragma once

#include "pemrik_desktop_testing/command_driver.hpp"

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pemrik_desktop::testing {

class CmdTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = pemrik_core::testing::make_drive(temp_.path());
    ASSERT_TRUE(made) << made.error().message();
    drive_ = std::make_unique<pemrik_core::Drive>(std::move(*made));
    ASSERT_TRUE(drive_->add_vault("Work"));
    ASSERT_TRUE(drive_->add_vault("Personal"));
  }

  // The driver, started on first use with the home folder in the temporary folder.
  CommandDriver& cmd() {
    if (!cmd_) cmd_ = std::make_unique<CommandDriver>(root(), environment(), arguments());
    return *cmd_;
  }
  // Ends the driver, so the next `cmd()` starts a fresh one.
  void restart() { cmd_.reset(); }

  virtual std::vector<std::string> environment() const {
    return {"HOME=" + home().string(), "XDG_CONFIG_HOME=", "CODEX_HOME=", "XDG_DATA_HOME=", "XDG_DATA_DIRS=" + (home() / "share").string()};
  }
  virtual std::vector<std::string> arguments() const { return {"--exe", exe().string()}; }

  std::filesystem::path home() const { return temp_.path() / "home"; }
  std::filesystem::path root() const { return temp_.path() / "Pemrik"; }
  // The program links name: an executable file of the test's own.
  std::filesystem::path exe() const { return temp_.path() / "bin" / "pemrik-desktop"; }
  const pemrik_core::Drive& drive() const { return *drive_; }
  pemrik_core::config::Config settings() const { return drive_->config().value(); }
  void edit(const std::function<void(pemrik_core::config::Config&)>& change) const {
    auto edited = drive_->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
      change(settings);
      return {};
    });
    ASSERT_TRUE(edited) << edited.error().message();
  }

  pemrik_core::testing::TempFolder temp_{"pemrik-cmd"};
  std::unique_ptr<pemrik_core::Drive> drive_;
  std::unique_ptr<CommandDriver> cmd_;
};

}  // namespace pemrik_desktop::testing
