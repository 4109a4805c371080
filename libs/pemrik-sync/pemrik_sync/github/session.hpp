// One GitHub account's sync run: the account's folder, its state, the client and the
// progress sink. The sync engine opens it through the installed GitHub seam, runs each part
// ("repos", "issues", "gists", "starred") and finishes it; the state is saved after every
// part, so what a part did before failing stays recorded.
#pragma once

#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/github/state.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pemrik_sync::github {

using pemrik_core::filing::Report;

class Session final : public services::Session {
public:
  static Result<std::unique_ptr<Session>> open(GitHub client, const pemrik_core::Drive& drive, std::string_view vault,
                                               std::string_view account, ProgressSink progress);

  Result<Report> sync(std::string_view part) override;
  Status finish() override;

  const GitHubState& state() const { return state_; }
  // The clock of the parts' own dates ("issues_checked", "gists_checked"); tests set it.
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };

private:
  Session(GitHub client, const pemrik_core::Drive& drive, std::string vault, std::string account,
          ProgressSink progress, pemrik_core::VPath folder, GitHubState state)
      : github_(std::move(client)), drive_(&drive), vault_(std::move(vault)), account_(std::move(account)),
        progress_(std::move(progress)), folder_(std::move(folder)), key_(state_key(vault_, account_)),
        state_(std::move(state)) {}

  void say(std::string_view phase, std::uint64_t done, std::uint64_t total) const;
  Result<Report> repos();
  Result<Report> issues();
  Result<Report> gists();
  Result<Report> starred();
  Result<std::vector<nlohmann::json>> search(const std::string& query, bool full, Report& report);
  Result<std::pair<std::vector<nlohmann::json>, std::uint64_t>> search_once(const std::string& query);
  Status file_repo(const nlohmann::json& repo, const pemrik_core::VPath& path, std::string_view readme,
                   RepoInfo& info, Report& report);

  GitHub github_;
  const pemrik_core::Drive* drive_;
  std::string vault_;
  std::string account_;
  ProgressSink progress_;
  pemrik_core::VPath folder_;
  std::string key_;
  GitHubState state_;
};

// The engine's GitHub seam over these sessions.
services::GitHub seam();

}  // namespace pemrik_sync::github
