/*
 * Turns the page's album requests into calls of the core's album code and answers with null, the
 * new album's path or an error sentence. Creating, adding and removing parse each path they are
 * sent before the core is called, so one bad path ends the request with the album code untouched.
 * Downloading gets its album from with_path and reports to the page by events while it runs.
 * add_album_commands binds the bodies to the names the page calls.
 */
#include "pemrik_desktop/commands/files/albums.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/commands/files/opening.hpp"
#include "pemrik_desktop/originals.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/albums/edit.hpp"
#include "pemrik_core/standins.hpp"

namespace pemrik_desktop {
namespace {

namespace albums = pemrik_core::albums;
using pemrik_core::Drive;
using pemrik_core::VPath;

// Every entry parsed, or the sentence of the first that isn't a drive path.
std::expected<std::vector<VPath>, std::string> parsed(const std::vector<std::string>& texts) {
  std::vector<VPath> paths;
  for (const auto& text : texts) {
    auto path = pemrik_core::vpath::parse(text);
    if (!path) return std::unexpected(err(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

// Shared by adding and removing: `change` is called as (drive, album, paths), and its result must
// test false on failure and have an error(). The file paths are checked before the album's, so
// when both are bad the answer names the first bad file. An empty list passes the check and goes
// on to `change`.
template <typename Change>
Answer change_album(Desktop& desktop, const Arguments& args, Change change) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto paths = parsed(args.get<std::vector<std::string>>("paths"));
    if (!paths) return Answer::error(paths.error());
    auto album = pemrik_core::vpath::parse(args.get<std::string>("path"));
    if (!album) return Answer::error(err(album.error()));
    if (auto changed = change(drive, *album, *paths); !changed) return Answer::error(err(changed.error()));
    return Answer::null();
  });
}

Answer create_album(Desktop& desktop, const Arguments& args) {
  return with_drive(desktop, [&](const Drive& drive) {
    auto paths = parsed(args.get<std::vector<std::string>>("paths"));
    if (!paths) return Answer::error(paths.error());
    auto folder = pemrik_core::vpath::parse(args.get<std::string>("folder"));
    if (!folder) return Answer::error(err(folder.error()));
    auto made = albums::create(drive, *folder, args.get<std::string>("name"), *paths);
    if (!made) return Answer::error(err(made.error()));
    // The path comes from the core's result, so the page needn't build it from folder and name.
    return Answer::value(json_string(made->str()));
  });
}

Answer album_download(Desktop& desktop, const Arguments& args) {
  // Set on each call, before the download begins, so this command doesn't rely on another one
  // having set it first.
  pemrik_core::standins::set_fetcher(fetch_cloud_original);
  return with_path(desktop, args, [&](const Drive& drive, const VPath& album) {
    AppHandle& app = desktop.app();
    // Events carry the path as the page sent it, not the parsed album's text, so the page can
    // match them to its request.
    const std::string sent = args.get<std::string>("path");
    // The callback holds `app` and `sent` by reference, so it may run only while this lambda does.
    // An event that can't be sent is dropped and the download goes on.
    auto done = albums::download(drive, album, [&](const pemrik_core::cloud_store::Progress& progress) {
      (void)app.emit("album-progress", progress_payload(sent, progress));
    });
    if (!done) return Answer::error(err(done.error()));
    return Answer::null();
  });
}

}  // namespace

void add_album_commands(Bodies& bodies) {
  bodies.add("create_album", {create_album, true});
  // A body takes only the desktop and the arguments, so a lambda supplies change_album's third
  // one.
  bodies.add("album_add", {[](Desktop& desktop, const Arguments& args) { return change_album(desktop, args, albums::add); }, true});
  bodies.add("album_remove",
             {[](Desktop& desktop, const Arguments& args) { return change_album(desktop, args, albums::remove); }, true});
  bodies.add("album_download", {album_download, true});
}

}  // namespace pemrik_desktop
