// One Spotify account's sync run: "top.md", "library.md", the plays ledger in "listening"
// and one document per playlist, in the same forms as an imported Spotify export. The sync
// engine opens it through the installed Spotify seam, runs each part and finishes it; the
// state is saved after every part.
#pragma once

#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/spotify/spotify.hpp"
#include "pemrik_sync/spotify/state.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::spotify {

using pemrik_core::filing::Report;

class Session final : public services::Session {
public:
  static Result<std::unique_ptr<Session>> open(Spotify client, const pemrik_core::Drive& drive, std::string_view vault,
                                               std::string_view account, ProgressSink progress);

  Result<Report> sync(std::string_view part) override;
  Status finish() override;

  const SpotifyState& state() const { return state_; }

private:
  Session(Spotify client, const pemrik_core::Drive& drive, std::string vault, std::string account,
          ProgressSink progress, pemrik_core::VPath folder, SpotifyState state)
      : spotify_(std::move(client)), drive_(&drive), vault_(std::move(vault)), account_(std::move(account)),
        progress_(std::move(progress)), folder_(std::move(folder)), key_(state_key(vault_, account_)),
        state_(std::move(state)) {}

  void say(std::string_view phase, std::uint64_t done, std::uint64_t total) const;
  std::string root() const { return spotify_.api + "/v1"; }
  Result<Report> top();
  Result<Report> library();
  Result<Report> listening();
  Result<Report> playlists();

  Spotify spotify_;
  const pemrik_core::Drive* drive_;
  std::string vault_;
  std::string account_;
  ProgressSink progress_;
  pemrik_core::VPath folder_;
  std::string key_;
  SpotifyState state_;
  std::optional<std::string> me_;
};

// The section of a Markdown text whose heading begins "## {name} (", up to the next
// "\n## ", trailing white space trimmed; nothing without that heading.
std::optional<std::string> section(std::string_view markdown, std::string_view name);
// One entry of a playlist's items answer in the form of a Spotify export's playlist item.
std::optional<nlohmann::json> export_item(const nlohmann::json& entry);

// The engine's Spotify seam over these sessions and the folder users.
services::Spotify seam();

}  // namespace pemrik_sync::spotify
