/*
 * Runs the LinkedIn window through the app handle and turns its asynchronous answers into plain
 * results. `window` hands over the page script, the folders and the download callbacks; `open`
 * then loads an address and polls `page`, which rests on `evaluate`, until the site shows.
 * Downloads take another path: the callbacks write into one process-wide record behind a mutex,
 * and the archive sync reads it through `download()`. Site checks compare text, so they rely on
 * `site()` having no slash at its end.
 */
#include "pemrik_desktop/linkedin/bridge.hpp"

#include "pemrik_desktop/app_handle.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/hooks.hpp"
#include "pemrik_desktop/linkedin/page_script.hpp"
#include "pemrik_desktop/pool.hpp"

#include "pemrik_core/features.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/user_folders.hpp"
#include "pemrik_sync/endpoints.hpp"
#include "pemrik_sync/report.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace pemrik_desktop::linkedin {
namespace {

// The program's folder, or one in /tmp without a home folder.
std::filesystem::path base_folder(const std::optional<std::filesystem::path>& folder) {
  return folder ? *folder : std::filesystem::path("/tmp") / "Pemrik";
}

// Makes the folder with its parents and leaves it to its owner alone.
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
  std::error_code failed;
  // A folder that already exists isn't an error here, so the error code is tested and not the
  // returned bool.
  std::filesystem::create_directories(folder, failed);
  if (failed) return std::unexpected("couldn't make " + folder.string() + ": " + failed.message());
  // The mode is set on each call, so a folder left from an earlier run with wider permissions is
  // narrowed to 0700 as well.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failed);
  if (failed) return std::unexpected("couldn't protect " + folder.string() + ": " + failed.message());
  return {};
}

}  // namespace

Mode mode(const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return Mode::Off;
  auto value = pemrik_core::features::setting(*settings, "linkedin");
  if (!value) return Mode::Off;
  // The comparison is exact: "live" gives Live, while "Live" or an unknown word ends as Off.
  if (value->value == "live") return Mode::Live;
  if (value->value == "archive") return Mode::Archive;
  return Mode::Off;
}

std::expected<std::string, std::string> site() {
  auto endpoints = pemrik_sync::endpoints_from_environment();
  if (!endpoints) return std::unexpected(err(endpoints.error()));
  // The slashes go because callers append paths such as "/login", and `under_site` expects the "/"
  // right after the site's text.
  std::string address = endpoints->linkedin_site;
  while (address.ends_with('/')) address.pop_back();
  return address;
}

// With a site S, "S/feed" passes, but S alone and "S.example/feed" don't: the character after the
// site must be "/". The size test comes first so that the index stays in range.
bool under_site(std::string_view address, std::string_view site) {
  return address.size() > site.size() && address.starts_with(site) && address[site.size()] == '/';
}

// The script becomes the body of a function, so the site reaches it as a parameter, and `module`
// is undefined inside it whatever the page defines. The line break before the closing brace keeps
// a trailing `//` comment in the script from swallowing it.
std::string page_script(std::string_view site) {
  // The site goes in through the JSON encoder, never pasted as code.
  return "(function (PEMRIK_LINKEDIN_SITE, module) {\n" + std::string(kPageScript) + "\n})(" +
         nlohmann::json(std::string(site)).dump() + ", undefined);\n";
}

std::filesystem::path data_folder() { return base_folder(pemrik_core::user_folders::data()) / "linkedin"; }
std::filesystem::path download_folder() { return base_folder(pemrik_core::user_folders::cache()) / "linkedin"; }

std::expected<void, std::string> window(Desktop& desktop, bool visible) {
  auto address = site();
  if (!address) return std::unexpected(address.error());
  const auto downloads = download_folder();
  // Both folders exist with their narrow mode before the window is asked for, and a failure here
  // means no window.
  if (auto made = private_folder(downloads); !made) return made;
  if (auto made = private_folder(data_folder()); !made) return made;
  LinkedInWindowSetup setup;
  setup.title = "LinkedIn — Pemrik";
  setup.first_address = *address + "/login";
  setup.script = page_script(*address);
  setup.site = *address;
  setup.data_folder = data_folder().string();
  setup.download_folder = downloads.string();
  // The callback can run long after this function has returned, so it holds its own copy of the
  // folder. No value tells the window that the download isn't caught.
  setup.download_requested = [downloads](std::string_view name, std::string_view from) -> std::optional<std::string> {
    auto path = download_requested(downloads, name, from);
    if (!path) return std::nullopt;
    return path->string();
  };
  setup.download_finished = download_finished;
  const Hooks& hooks = desktop.hooks();
  // The hooks are held by reference, so the desktop must outlive the window's callbacks.
  setup.open_elsewhere = [&hooks](std::string_view link) { (void)hooks.open_link(link); };
  return desktop.app().linkedin_window(setup, visible);
}

std::expected<void, std::string> open_sign_in(Desktop& desktop, const pemrik_core::Drive& drive) {
  if (mode(drive) == Mode::Off) return std::unexpected(std::string(kSwitchedOff));
  return window(desktop, true);
}

std::expected<void, std::string> close(Desktop& desktop) { return desktop.app().linkedin_close(); }

// The mutex stays locked as long as the returned object lives. It isn't recursive: calling this
// again on the same thread while holding a result would lock up, so callers keep the result in a
// small scope.
DownloadLock download() {
  static std::mutex mutex;
  static Download record;
  return {std::unique_lock<std::mutex>(mutex), record};
}

bool is_archive(std::string_view name) {
  const std::string lower = pemrik_core::unicode::ascii_lower(name);
  return lower.size() > 3 && lower.find("linkedindataexport") != std::string::npos && lower.ends_with(".zip");
}

std::optional<std::filesystem::path> download_requested(const std::filesystem::path& folder, std::string_view proposed,
                                                        std::string_view address) {
  std::string name;
  if (!proposed.empty() && pemrik_core::unicode::is_valid_utf8(proposed)) {
    // Only the last component counts: "../x/LinkedInDataExport.zip" gives
    // "LinkedInDataExport.zip".
    name = std::filesystem::path(std::string(proposed)).filename().string();
  } else {
    std::string_view path = address;
    // Query and fragment are cut before the last slash is looked for; otherwise
    // "/a/export.zip?next=/b" would give "b" and not "export.zip".
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) name = std::string(path.substr(slash + 1));
  }
  auto held = download();
  // While the sync waits for an archive, a download of any name is caught; at other times only one
  // named like an archive is.
  if (!held.record.expected && !is_archive(name)) return std::nullopt;
  std::string safe = pemrik_core::naming::sanitize(name, 150);
  // Sanitizing may have changed the name, and an expected download may have had another one, so
  // the test runs again and a fixed name steps in.
  if (!is_archive(safe)) safe = "LinkedInDataExport.zip";
  held.record.path = folder / safe;
  // The outcome of an earlier download must not be taken for this one's.
  held.record.succeeded.reset();
  return held.record.path;
}

void download_finished(bool succeeded) {
  auto held = download();
  // Without a path no download was caught, or the record has been cleared since, so there is
  // nothing to note.
  if (!held.record.path) return;
  held.record.succeeded = succeeded;
  std::error_code ignored;
  if (succeeded)
    std::filesystem::permissions(*held.record.path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
}

void progress(AppHandle& app, std::string_view account, std::string_view phase, std::uint64_t done,
              std::uint64_t total) {
  pemrik_sync::Progress report{std::string(account), "linkedin", std::string(phase), done, total};
  (void)app.emit("sync-progress", report.json());
}

std::expected<std::string, std::string> evaluate(AppHandle& app, std::string_view expression,
                                                 std::chrono::milliseconds limit) {
  struct Channel {
    std::mutex mutex;
    std::condition_variable came;
    bool sent = false;
    std::optional<std::string> text;
  };
  // Shared ownership lets a late answer arrive after the time limit: the callback still has a
  // valid channel when this function has already returned.
  auto channel = std::make_shared<Channel>();
  auto asked = app.linkedin_evaluate(expression, [channel](std::optional<std::string> text) {
    std::lock_guard held(channel->mutex);
    // The first answer counts; later ones are dropped.
    if (channel->sent) return;
    channel->sent = true;
    channel->text = std::move(text);
    channel->came.notify_all();
  });
  if (!asked) return std::unexpected(asked.error());
  std::unique_lock held(channel->mutex);
  {
    Waiting waiting;
    // The wait gives up the mutex so that the callback can get in, and the predicate covers an
    // answer that came before the wait began. The calling thread is blocked here, so it must not
    // be the one that delivers the answer.
    if (!channel->came.wait_for(held, limit, [&] { return channel->sent; }))
      return std::unexpected(std::string("LinkedIn's page didn't answer"));
  }
  if (!channel->text) return std::unexpected(std::string("LinkedIn's window closed"));
  return *channel->text;
}

std::expected<std::optional<Page>, std::string> page(AppHandle& app) {
  // A page without the bridge answers null, which decodes as none and not as a failure.
  auto text = evaluate(app, "window.__pemrik ? window.__pemrik.state() : null");
  if (!text) return std::unexpected(text.error());
  auto decoded = decode_page(*text);
  if (!decoded) return std::unexpected("LinkedIn's page answered something unexpected: " + decoded.error());
  return decoded;
}

std::expected<void, std::string> check_on_site(AppHandle& app) {
  auto address = site();
  if (!address) return std::unexpected(address.error());
  // The address comes from the app and not from the page's script, so the check works without the
  // bridge.
  auto shown = app.linkedin_address();
  if (!shown || !under_site(*shown, *address)) return std::unexpected(std::string(kNotLinkedInPage));
  return {};
}

std::expected<Page, std::string> open(Desktop& desktop, std::string_view address) {
  auto at = site();
  if (!at) return std::unexpected(at.error());
  if (!address.starts_with("http://") && !address.starts_with("https://"))
    return std::unexpected("invalid address: " + std::string(address));
  if (auto loading = desktop.app().linkedin_load(address); !loading) return std::unexpected(loading.error());
  auto& clock = desktop.clock();
  const auto stop = desktop.stopping();
  const auto stopped = [] { return std::unexpected(std::string("Pemrik stopped before LinkedIn's page loaded")); };
  // The first look waits a moment, since the view may still show the page from before the load.
  if (!clock.sleep_for(std::chrono::milliseconds(1500), stop)) return stopped();
  const auto deadline = clock.now() + std::chrono::seconds(40);
  // A view just built sometimes starts its load and never sends it: the address is loaded
  // again while the view shows no page of the site.
  auto again = clock.now() + kLoadAgainAfter;
  while (true) {
    auto shown = page(desktop.app());
    if (!shown) return std::unexpected(shown.error());
    // Any loaded page of the site will do, not just the address asked for, so a redirect to the
    // sign-in page also ends the wait. Callers that need a member check `signed_in`.
    if (*shown && (*shown)->loaded && under_site((*shown)->url, *at)) {
      if (!clock.sleep_for(std::chrono::seconds(2), stop)) return stopped();
      return **shown;
    }
    if (clock.now() >= deadline) return std::unexpected(std::string("LinkedIn didn't load: check your connection"));
    if ((!*shown || !under_site((*shown)->url, *at)) && clock.now() >= again) {
      if (auto loading = desktop.app().linkedin_load(address); !loading) return std::unexpected(loading.error());
      again = clock.now() + kLoadAgainAfter;
    }
    if (!clock.sleep_for(std::chrono::milliseconds(500), stop)) return stopped();
  }
}

}  // namespace pemrik_desktop::linkedin
