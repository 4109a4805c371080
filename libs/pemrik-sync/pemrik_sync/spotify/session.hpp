// One Spotify account's sync run: "top.md", "library.md", the plays ledger in "listening"
// and one document per playlist, in the same forms as an imported Spotify export. The sync
// engine opens it through the installed Spotify seam, runs each part and finishes it; the
// state is saved after every part.
#pragma once

#include "pemrik_sync/account_session.hpp"
#include "pemrik_sync/report.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/spotify/spotify.hpp"
#include "pemrik_sync/spotify/state.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/vpath.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemrik_sync::spotify {

using pemrik_core::filing::Report;

class Session final : public AccountSession<Session, Spotify, SpotifyState> {
public:
  Status finish() override;

private:
  friend AccountSession;
  static constexpr std::string_view kId = "spotify";
  static constexpr std::string_view kName = "Spotify";
  static constexpr auto key_of = &state_key;
  static constexpr auto load = &load_state;
  static constexpr auto store = &save_state;
  static std::span<const Part> parts();

  Session(Spotify client, const pemrik_core::Drive& drive, std::string vault, std::string account,
          ProgressSink progress, pemrik_core::VPath folder, SpotifyState state)
      : AccountSession(drive, std::move(vault), std::move(account), std::move(progress), std::move(folder),
                       std::move(state)),
        spotify_(std::move(client)) {}

  std::string root() const { return spotify_.api + "/v1"; }
  Result<Report> top();
  Result<Report> library();
  Result<Report> listening();
  Result<Report> playlists();

  Spotify spotify_;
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
