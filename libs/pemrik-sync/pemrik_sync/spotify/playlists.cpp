// The part "playlists": one document per playlist in the form of an imported export's, read
// again only when its snapshot or place changed or its document is gone. Spotify shares the
// songs only of playlists the user owns or collaborates on; the others get a note instead.
#include "pemrik_sync/spotify/session.hpp"

#include "pemrik_sync/github/github.hpp"
#include "pemrik_sync/unique_paths.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/spotify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace pemrik_sync::spotify {
namespace {

using nlohmann::json;
using pemrik_core::VPath;
namespace doc = pemrik_core::filing::doc;
namespace vpath = pemrik_core::vpath;

// The first of the two places that exists decides, even when its value isn't an unsigned number:
// an `/items/total` of "x" beside a `/tracks/total` of 12 gives 0, not 12. With neither place
// present the size is 0 as well.
std::uint64_t stated_size(const json& playlist) {
  for (const auto* pointer : {"/items/total", "/tracks/total"}) {
    const json::json_pointer at(pointer);
    if (!playlist.contains(at)) continue;
    const auto& total = playlist.at(at);
    if (total.is_number_unsigned()) return total.get<std::uint64_t>();
    return 0;
  }
  return 0;
}

}  // namespace

Result<Report> Session::playlists() {
  // `me_` is set once per session, even to an empty id, so a second call doesn't ask for the
  // profile again. `state_.user_id` keeps its earlier value when the answer holds no id.
  if (!me_) {
    auto profile = spotify_.get(root() + "/me");
    if (!profile) return fail(profile.error());
    const std::string id = text(*profile, "/id");
    if (!id.empty()) state_.user_id = id;
    me_ = id;
  }
  say("Reading playlists", 0, 0);
  bool cut = false;
  auto listed = spotify_.pages(root() + "/me/playlists", {{"limit", "50"}}, std::nullopt, &cut);
  if (!listed) return fail(listed.error());
  auto& list = *listed;
  // Places are handed out in the order of this list, so sorting by id keeps Spotify's own listing
  // order from deciding which of two playlists with the same name is placed first.
  std::stable_sort(list.begin(), list.end(),
                   [](const json& a, const json& b) { return text(a, "/id") < text(b, "/id"); });
  auto folder = vpath::join(folder_, "playlists");
  if (!folder) return fail(error::Drive{folder.error()});
  std::map<std::string, std::string> stored;
  for (const auto& [id, info] : state_.playlists) {
    if (!info.path.empty()) stored[id] = info.path;
  }
  UniquePaths places(stored);
  Report report;
  if (cut) report.warnings.push_back("Spotify's playlists went on past 50,000, so only the first 50,000 were read");
  const std::uint64_t count = list.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const json& playlist = list[i];
    const std::string id = text(playlist, "/id");
    if (id.empty()) continue;
    std::string name = text(playlist, "/name");
    if (name.empty()) name = "Untitled playlist";
    // Builds the candidate path for number `k` from the playlist's name; two playlists may share a
    // name, so the id, not the name, is what a place is asked for with.
    auto place = places.path_for(id, [&](std::uint64_t k) -> Result<VPath> {
      auto made = pemrik_core::filing::md_path(*folder, doc::numbered(name, k));
      if (!made) return fail(error::Drive{made.error()});
      return std::move(*made);
    });
    if (!place) return fail(place.error());
    const std::string snapshot = text(playlist, "/snapshot_id");
    const std::string path_text = place->str();
    // Skipped only when the snapshot is stated and equals the recorded one, the path is the
    // recorded one, and the document still exists. An empty snapshot never counts as unchanged,
    // which the failure branch below relies on.
    if (const auto known = state_.playlists.find(id);
        !snapshot.empty() && known != state_.playlists.end() && known->second.snapshot == snapshot &&
        known->second.path == path_text && file_at(*drive_, *place)) {
      ++report.unchanged;
      continue;
    }
    say(fmt::format("Reading {}", name), i, count);
    const bool readable = text(playlist, "/owner/id") == *me_ ||
                          (playlist.contains("collaborative") && playlist["collaborative"] == true);
    std::vector<json> entries;
    std::string note;
    if (readable) {
      // The id becomes part of the address, so it is encoded first. One that can't be encoded is
      // turned into an ordinary read failure and handled with the others below.
      const auto encoded = github::path_name(id);
      bool songs_cut = false;
      auto read = encoded ? spotify_.pages(fmt::format("{}/playlists/{}/items", root(), *encoded), {{"limit", "50"}},
                                           std::nullopt, &songs_cut)
                          : Result<std::vector<json>>(
                                fail(error::Service{"Spotify gave a playlist id that can't be used in an address"}));
      if (!read) {
        // A lost sign-in or a stop ends the whole part, since the remaining playlists would fail
        // too. Another failure costs just this playlist: its document is left as it was, its path
        // stays recorded, and the emptied snapshot makes the next run read it again.
        if (read.error().is_sign_in_gone() || read.error().is<error::Stopped>()) return fail(read.error());
        report.warnings.push_back(fmt::format("{}: {}", name, read.error().message()));
        state_.playlists[id] = PlaylistInfo{"", path_text};
        continue;
      }
      entries = std::move(*read);
      if (songs_cut) report.warnings.push_back(fmt::format("{}: its songs went on past 50,000, so only the first 50,000 were kept", name));
    } else {
      note = fmt::format("Spotify only shares the songs of playlists you own or collaborate on (this one has {}).",
                         stated_size(playlist));
    }
    std::string description = pemrik_core::extract::unescape_html(text(playlist, "/description"));
    if (!note.empty()) description = description.empty() ? note : fmt::format("{}\n\n{}", description, note);
    json items = json::array();
    // Entries without an item or track, which `export_item` answers with nothing, are left out of
    // the document.
    for (const auto& entry : entries) {
      if (auto item = export_item(entry)) items.push_back(std::move(*item));
    }
    const json object = {{"name", name}, {"description", description}, {"items", std::move(items)}};
    const doc::Doc document = pemrik_core::ingest::spotify::playlist_doc(name, object);
    if (auto written = doc::put_text(*drive_, *place, document.render(), std::nullopt, report); !written) {
      return fail(error::Drive{written.error()});
    }
    // Recorded only after the document is written: a failed write returns above with the old
    // snapshot in place, so the playlist isn't taken for unchanged next time. Playlists that got
    // the note are recorded the same way.
    state_.playlists[id] = PlaylistInfo{snapshot, path_text};
  }
  return report;
}

}  // namespace pemrik_sync::spotify
