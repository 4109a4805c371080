// Spotify's histories, library and playlists come from outside: any time text must read or
// not, and any JSON must give plays with a title each and documents that render, whatever
// the values' types.
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/spotify.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)spotify::parse_time(text);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  std::set<std::string> users;
  for (const auto& play : spotify::plays_in(value, users)) {
    if (play.title.empty() || !play.line.starts_with("**")) std::abort();
    (void)spotify::same_play(play.at, play.title, play.played_ms);
  }
  (void)spotify::library_doc(value).render();
  (void)spotify::playlist_doc("list", value).render();
  if (value.is_object() && value.contains("playlists") && value["playlists"].is_array())
    for (const auto& playlist : value["playlists"]) (void)spotify::playlist_doc("list", playlist).render();
  return 0;
}
