// One GitHub account's sync run: the account's folder, its state, the client and the
// progress sink. The sync engine opens it through the installed GitHub seam, runs each part
// ("repos", "issues", "gists", "starred") and finishes it; the state is saved after every
// part, so what a part did before failing stays recorded.
#pragma once

#include "pemrik_sync/account_session.hpp"
#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/github/state.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_sync::github {

using pemrik_core::filing::Report;

class Session final : public AccountSession<Session, GitHub, GitHubState> {
public:
  // The clock of the parts' own dates ("issues_checked", "gists_checked"); tests set it.
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };

private:
  friend AccountSession;
  static constexpr std::string_view kId = "github";
  static constexpr std::string_view kName = "GitHub";
  static constexpr auto key_of = &state_key;
  static constexpr auto load = &load_state;
  static constexpr auto store = &save_state;
  static std::span<const Part> parts();

  Session(GitHub client, const pemrik_core::Drive& drive, std::string vault, std::string account,
          ProgressSink progress, pemrik_core::VPath folder, GitHubState state)
      : AccountSession(drive, std::move(vault), std::move(account), std::move(progress), std::move(folder),
                       std::move(state)),
        github_(std::move(client)) {}

  Result<Report> repos();
  Result<Report> issues();
  Result<Report> gists();
  Result<Report> starred();
  Result<std::vector<nlohmann::json>> search(const std::string& query, bool full, Report& report);
  Result<std::pair<std::vector<nlohmann::json>, std::uint64_t>> search_once(const std::string& query);
  Status file_repo(const nlohmann::json& repo, const pemrik_core::VPath& path, std::string_view readme,
                   RepoInfo& info, Report& report);

  GitHub github_;
};

// The engine's GitHub seam over these sessions.
services::GitHub seam();

}  // namespace pemrik_sync::github
