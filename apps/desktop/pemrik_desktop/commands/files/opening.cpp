/*
 * Carries out the requests the Drive and Storage screens make about originals, by calling the core
 * library and turning each failure into an error answer. Handlers that take a path run inside
 * `with_path`, which gives them the drive and the path. Work that may have to bring bytes from the
 * cloud sets `fetch_cloud_original` as the fetcher first, then passes an `announcer` so that the
 * window hears "original-progress" meanwhile. Revealing, preparing and switching optimizing off
 * share `download_originals`, which leaves files read in place alone.
 */
#include "pemrik_desktop/commands/files/opening.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/frame.hpp"
#include "pemrik_desktop/commands/files/runnable.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/originals.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/in_place/linked_files.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core/tools/original.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/unicode.hpp"

namespace pemrik_desktop {
namespace {

using nlohmann::json;
using pemrik_core::Access;
using pemrik_core::Drive;
using pemrik_core::VPath;
namespace standins = pemrik_core::standins;

constexpr std::string_view kNoLink = "This is read live from the service, and there's no link to open it there.";
constexpr std::string_view kRunnable =
    "This file can run programs, so it's shown in the file manager instead. Open it only if you trust where it came from.";

// Announces each progress report of work on `path` (keys in alphabetical order).
pemrik_core::cloud_store::ProgressSink announcer(AppHandle& app, std::string path) {
  // The sink owns its copy of the path but only refers to `app`, so it must not outlive the
  // handle. A failed emit is ignored: a lost progress report never stops the work it describes.
  return [&app, path = std::move(path)](const pemrik_core::cloud_store::Progress& progress) {
    (void)app.emit("original-progress", progress_payload(path, progress));
  };
}

std::string path_text(const std::filesystem::path& real) { return pemrik_core::unicode::valid_utf8(real.native()); }

// Ends in one of three ways: a live item opens its web link, a file that could run a program is
// revealed, and any other file opens in its default application.
Answer open_original(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [&](const Drive& drive, const VPath& path) {
    AppHandle& app = desktop.app();
    standins::set_fetcher(fetch_cloud_original);
    auto original = pemrik_core::tools::get_original_with_progress(drive, Access::owner(), path, announcer(app, path.str()));
    if (!original) {
      // Only the `Live` error leads on to the link; any other failure is the answer itself.
      if (!original.error().is<pemrik_core::error::Live>()) return Answer::error(err(original.error()));
      auto stat = pemrik_core::tools::stat(drive, Access::owner(), path);
      if (!stat) return Answer::error(err(stat.error()));
      if (!stat->link || !stat->link->starts_with("https://")) return Answer::error(std::string(kNoLink));
      if (auto opened = desktop.hooks().open_link(*stat->link); !opened) return Answer::error(opened.error());
      return Answer::null();
    }
    // A program is never started from here: the user sees it in the file manager instead.
    if (can_run(original->file)) {
      // Even a successful reveal answers with an error, because that is how the page gets the text
      // saying why the file wasn't opened.
      if (auto shown = app.reveal(path_text(original->file)); !shown) return Answer::error(shown.error());
      return Answer::error(std::string(kRunnable));
    }
    if (auto opened = app.open_file(path_text(original->file)); !opened) return Answer::error(opened.error());
    return Answer::null();
  });
}

Answer reveal(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [&](const Drive& drive, const VPath& path) {
    // Looked up before anything else, so a path that fails here is answered without starting a
    // download.
    if (auto stat = pemrik_core::tools::stat(drive, Access::owner(), path); !stat) return Answer::error(err(stat.error()));
    AppHandle& app = desktop.app();
    std::filesystem::path real;
    // A file read in place is shown where it really lies on this computer, not at a path under the
    // drive's root.
    if (auto local = pemrik_core::in_place::local_file(drive, path)) {
      real = *local;
    } else {
      // The download comes before the reveal, so a failed one is answered and the file manager
      // isn't opened.
      if (auto here = download_originals(app, drive, path); !here) return Answer::error(here.error());
      real = path.is_root() ? drive.root() : drive.os_path(path);
    }
    if (auto shown = app.reveal(path_text(real)); !shown) return Answer::error(shown.error());
    return Answer::null();
  });
}

Answer prepare_original(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [&](const Drive& drive, const VPath& path) {
    if (auto here = download_originals(desktop.app(), drive, path); !here) return Answer::error(here.error());
    return Answer::null();
  });
}

// Handles both directions: `keep` goes to `pin` as it is, true to keep the item here and false to
// stop.
Answer keep_on_mac(Desktop& desktop, const Arguments& args) {
  return with_path(desktop, args, [&](const Drive& drive, const VPath& path) {
    standins::set_fetcher(fetch_cloud_original);
    // Progress names the path exactly as the screen sent it, which is how it matches it.
    auto pinned = standins::pin(drive, path, args.get<bool>("keep"), announcer(desktop.app(), args.get<std::string>("path")));
    if (!pinned) return Answer::error(err(pinned.error()));
    return Answer::null();
  });
}

Answer originals_status(Desktop& desktop) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto status = standins::status(*drive);
  if (!status) return Answer::error(err(status.error()));
  return Answer::value(standins::to_json(*status));
}

// Changes the originals settings under the drive-wide work lock: optimizing on frees space at
// once down to the new limit; off brings every original of the drive back.
Answer optimize_originals(Desktop& desktop, const Arguments& args) {
  // Held until the function returns, so it covers the trim or download as well as the saving of
  // the settings.
  auto work = desktop.state().work.lock();
  return with_drive(desktop, [&](const Drive& drive) {
    const bool optimize = args.get<bool>("optimize");
    // Saved before the work below because `trim_originals` is handed no limit of its own. If that
    // work then fails, the error is answered but nothing here puts the old settings back.
    if (auto set = standins::configure(drive, args.get<std::uint64_t>("limitBytes"), optimize); !set)
      return Answer::error(err(set.error()));
    // A default `VPath` names the root, so switching off downloads for the whole drive.
    auto done = optimize ? trim_originals(drive, std::nullopt) : download_originals(desktop.app(), drive, VPath());
    if (!done) return Answer::error(done.error());
    return Answer::null();
  });
}

}  // namespace

std::string progress_payload(std::string_view path, const pemrik_core::cloud_store::Progress& progress) {
  json payload;  // sorted keys, nested ones too
  payload["path"] = path;
  payload["progress"] = {{"bytes_done", progress.bytes_done},
                         {"bytes_total", progress.bytes_total},
                         {"files_done", progress.files_done},
                         {"files_total", progress.files_total}};
  // Written compactly, for example
  // {"path":"a","progress":{"bytes_done":5,"bytes_total":10,"files_done":0,"files_total":1}}. The
  // `replace` handler swaps invalid UTF-8 for the replacement character, where the default handler
  // would throw.
  return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<void, std::string> download_originals(AppHandle& app, const Drive& drive, const VPath& path) {
  if (pemrik_core::in_place::local_file(drive, path)) return {};
  // `materialize` isn't given the fetcher, so it has to be set beforehand; setting it here means
  // no caller depends on another command having run first.
  standins::set_fetcher(fetch_cloud_original);
  if (auto here = standins::materialize(drive, path, announcer(app, path.str())); !here)
    return std::unexpected(err(here.error()));
  return {};
}

void add_opening_commands(Bodies& bodies) {
  bodies.add("open_original", {open_original, true});
  bodies.add("reveal", {reveal, true});
  bodies.add("prepare_original", {prepare_original, true});
  bodies.add("keep_on_mac", {keep_on_mac, true});
  bodies.add("optimize_originals", {optimize_originals, true});
  bodies.add("originals_status", {[](Desktop& desktop, const Arguments&) { return originals_status(desktop); }, true});
}

}  // namespace pemrik_desktop
