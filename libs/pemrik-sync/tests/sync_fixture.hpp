// Temporary drives and an in-memory secret store for the sync engine's tests: each test gets
// a fresh drive with the vaults it names, removed afterwards.
#pragma once

#include "pemrik_secrets/secret_store.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace pemrik_sync::testing {

using pemrik_core::testing::read_file;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;
using pemrik_secrets::testing::MemorySecrets;

// A shell command's standard output and exit status.
struct Shell {
  // Stays -1 when the command couldn't be started, and is -1 as well when a signal ended it, so it
  // can't be mistaken for an exit status of 0 to 255.
  int status = -1;
  std::string out;
};
// Reads the output to its end before pclose waits for the command; waiting first could hang once
// the pipe is full. Standard error isn't captured.
inline Shell shell(const std::string& command) {
  Shell result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A drive with the vaults "personal" and "work".
class SyncDriveTest : public ::testing::Test {
protected:
  // A derived fixture that overrides this must call it first, because drive() reads an optional
  // that is filled here. The vault list is cleared before the two are added, so tests can count on
  // exactly these.
  void SetUp() override {
    auto made = pemrik_core::testing::make_drive(folder_.path());
    ASSERT_TRUE(made) << made.error().message();
    drive_.emplace(*made);
    edit([](pemrik_core::config::Config& settings) {
      settings.vault.clear();
      for (const char* id : {"personal", "work"}) {
        pemrik_core::config::VaultDef vault;
        vault.id = id;
        vault.name = id;
        settings.vault.push_back(vault);
      }
    });
  }
  const pemrik_core::Drive& drive() const { return *drive_; }
  std::filesystem::path root() const { return drive_->root(); }
  // The assertion ends only this helper when the edit fails; the calling test is marked as failed
  // but runs on.
  void edit(const std::function<void(pemrik_core::config::Config&)>& change) {
    auto ok = drive().edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
      change(settings);
      return {};
    });
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // Reads the settings from the drive anew on each call, so it shows what was really saved. A
  // failed read is recorded and gives default settings.
  pemrik_core::config::Config settings() const {
    auto read = drive().config();
    EXPECT_TRUE(read) << read.error().message();
    return read.value_or(pemrik_core::config::Config{});
  }
  // Adds a connection to the settings.
  void connect(std::string provider, std::string account, std::string vault, std::vector<std::string> services) {
    edit([&](pemrik_core::config::Config& settings) {
      pemrik_core::config::Connection c;
      c.provider = std::move(provider);
      c.account = std::move(account);
      c.vault = std::move(vault);
      c.services = std::move(services);
      settings.connection.push_back(c);
    });
  }

  // Declared before drive_, so it is destroyed after it and the folder outlives the drive opened
  // in it.
  TempFolder folder_{"pemrik-sync-test"};
  std::optional<pemrik_core::Drive> drive_;
};

}  // namespace pemrik_sync::testing
