// The desktop's side of the LinkedIn window: the feature mode, building and finding the
// window through the app handle, the archive download it catches, and the page bridge
// (evaluating `window.__pemrik` calls with a time limit, loading a page and waiting for it).
// The LinkedIn sync and the LinkedIn commands drive the window only through these.
#pragma once

#include "pemrik_desktop/linkedin/records.hpp"

#include "pemrik_core/drive.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_desktop {
class AppHandle;
class Desktop;
}  // namespace pemrik_desktop

namespace pemrik_desktop::linkedin {

inline constexpr std::string_view kSwitchedOff =
    "LinkedIn is switched off — turn the linkedin feature on in Settings → Features";
inline constexpr std::string_view kNotLinkedInPage = "LinkedIn's page answered something unexpected: not LinkedIn's page";
inline constexpr std::string_view kDownloadPage = "/mypreferences/d/download-my-data";
inline constexpr std::chrono::seconds kEvalLimit{15};
inline constexpr std::chrono::seconds kLoadAgainAfter{8};

enum class Mode { Live, Archive, Off };
// The drive's `linkedin` feature switch; settings that can't be read mean off.
Mode mode(const pemrik_core::Drive& drive);

// LinkedIn's site from the endpoints (PEMRIK_ENDPOINTS or the production one), no trailing slash.
std::expected<std::string, std::string> site();
// Whether the address is a page of the site: the site's text followed by "/".
bool under_site(std::string_view address, std::string_view site);

// The page script as the window injects it: the embedded script given the site as a JSON string.
std::string page_script(std::string_view site);

// The folders of the window: its web data (cookies survive runs) and its downloads.
std::filesystem::path data_folder();
std::filesystem::path download_folder();

// The LinkedIn window, built when there is none (its download folder made 0700 first).
std::expected<void, std::string> window(Desktop& desktop, bool visible);
// `window` shown, unless the mode is off.
std::expected<void, std::string> open_sign_in(Desktop& desktop, const pemrik_core::Drive& drive);
std::expected<void, std::string> close(Desktop& desktop);

// What the download handler caught, process-wide.
struct Download {
  std::optional<std::filesystem::path> path;
  bool expected = false;
  std::optional<bool> succeeded;
};
struct DownloadLock {
  std::unique_lock<std::mutex> lock;
  Download& record;
};
DownloadLock download();

// "linkedindataexport" in the name (any case), longer than 3 bytes, ending ".zip".
bool is_archive(std::string_view name);
// The handler's two halves: the destination of a requested download (none: not caught), and
// its end (the caught archive is made readable by its owner alone).
std::optional<std::filesystem::path> download_requested(const std::filesystem::path& folder, std::string_view proposed,
                                                        std::string_view address);
void download_finished(bool succeeded);

// Announces "sync-progress" for the account's LinkedIn work.
void progress(AppHandle& app, std::string_view account, std::string_view phase, std::uint64_t done, std::uint64_t total);

// Evaluates the expression and gives its JSON text (empty counts as null), or the sentence of a
// page that didn't answer within the limit or a window that went away.
std::expected<std::string, std::string> evaluate(AppHandle& app, std::string_view expression,
                                                 std::chrono::milliseconds limit = kEvalLimit);
// The page's state; none while it has no bridge.
std::expected<std::optional<Page>, std::string> page(AppHandle& app);
// Loads the address and waits until a loaded page of the site shows, then gives it; while the
// view shows no page of the site, the address is loaded again every `kLoadAgainAfter`.
std::expected<Page, std::string> open(Desktop& desktop, std::string_view address);
// The sentence when the view shows no page of the site.
std::expected<void, std::string> check_on_site(AppHandle& app);

}  // namespace pemrik_desktop::linkedin
