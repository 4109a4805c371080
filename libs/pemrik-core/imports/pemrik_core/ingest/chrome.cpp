/*
 * Files browsing visits from JSON history arrays as month ledgers, then runs the bookmarks
 * connector if the archive holds a bookmarks page. `import` chooses the history files by name and
 * place and streams each through `visit_of`, which sorts elements into filed, internal and skipped
 * ones. The visits of the well-read files gather in one ledger, and the step is recorded as done
 * only after the months are written. A repeated import may therefore pass over the history, but it
 * still looks for bookmarks. The archive is refused when neither a history array nor a bookmarks
 * page turns up.
 */
#include "pemrik_core/ingest/chrome.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/ingest/bookmarks.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace pemrik_core::ingest::chrome {

namespace {

// Compared byte for byte with a name already lowered, so entries have to be lower case, and
// spellings with and without an accent need an entry each.
constexpr std::string_view kHistoryNames[] = {
    "history.json",    "verlauf.json",    "historial.json",  "historico.json",   "historique.json", "cronologia.json",
    "histórico.json",  "historia.json",   "geschiedenis.json", "browserhistory.json", "browser history.json",
    "история.json",    "geçmiş.json",     "履歴.json",       "기록.json",        "历史记录.json"};

constexpr std::string_view kInternal[] = {"chrome://", "chrome-extension://", "chrome-native://", "chrome-search://",
                                          "about:", "edge://"};

// Takes a JSON integer or a string of decimal digits with at most one sign; a fraction such as
// 1.5, a number beyond 64 signed bits or an empty string gives nothing.
std::optional<std::int64_t> microseconds(const nlohmann::json& value) {
  // The JSON library counts unsigned values as integers too, so they are kept out here and go
  // through the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto big = value.get<std::uint64_t>();
    if (big > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(big);
  }
  if (!value.is_string()) return std::nullopt;
  auto text = unicode::trim(value.get_ref<const std::string&>());
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Read with its sign, so that the most negative value fits too.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  std::int64_t out = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// Rounds down where `/` rounds towards zero, so moments before 1970 land in the right second and
// minute: -1,500,000 over 1,000,000 is -1 with a remainder, and as the signs differ the result is
// -2. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A JSON file alone in its archive or inside a Chrome folder passes whatever its name; elsewhere
// the name has to be in the list. The caller's count of entries includes hidden ones.
bool is_history_file(const std::string& lowered_name, std::size_t entries, bool in_chrome_folder) {
  if (!lowered_name.ends_with(".json")) return false;
  if (entries == 1 || in_chrome_folder) return true;
  const auto file = filing::archive::file_name(lowered_name);
  return std::ranges::find(kHistoryNames, file) != std::end(kHistoryNames);
}

}  // namespace

std::string host_of(std::string_view address) {
  const auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  auto rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("#/?"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

Outcome visit_of(const nlohmann::json& element, std::optional<Visit>& out) {
  out.reset();
  const auto* url = json_fields::text_at(element, "url");
  if (url != nullptr) {
    const auto trimmed = unicode::trim(*url);
    // Tested before the time is looked at, so an internal page without a time isn't counted as
    // skipped.
    for (const auto prefix : kInternal)
      if (unicode::ascii_istarts_with(trimmed, prefix)) return Outcome::Internal;
  }
  if (url == nullptr || unicode::trim(*url).empty()) return Outcome::Skipped;
  const auto* time = json_fields::member(element, "time_usec");
  const auto usec = time ? microseconds(*time) : std::nullopt;
  if (!usec) return Outcome::Skipped;
  const auto seconds = floor_div(*usec, 1'000'000);
  if (!calendar::local_time(seconds)) return Outcome::Skipped;
  const std::string address(unicode::trim(*url));
  std::string text;
  if (const auto* title = json_fields::text_at(element, "title")) text = filing::doc::one_line(*title);
  const bool titled = !text.empty();
  // The address then stands as the link's text, so the host isn't added after it.
  if (!titled) text = address;
  auto line = filing::doc::link(text, address);
  if (titled)
    if (const auto host = host_of(address); !host.empty()) line += " · " + host;
  // The key joins the minute and the address: visits to one address at seconds 120 and 179 share
  // the key `2|` plus the address, while second 180 starts a new one. Another form would give
  // visits filed earlier a different key.
  out = Visit{std::chrono::sys_seconds(std::chrono::seconds(seconds)),
              fmt::format("{}|{}", floor_div(seconds, 60), address), std::move(line)};
  return Outcome::Filed;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "chrome", account);
  if (!folder) return fail(folder.error());
  ledger::Ledger history{.name = fmt::format("chrome {} {} history", target.vault, account)};
  filing::Report report;

  const auto list = takeout::folders(picked);
  const auto chrome_entries = takeout::entries_in(picked, list, takeout::Holds::Chrome);
  const auto in_chrome = [&](std::string_view name) { return std::ranges::find(chrome_entries, name) != chrome_entries.end(); };
  std::vector<std::string> files;
  for (const auto& entry : picked.entries()) {
    if (takeout::hidden(entry.name)) continue;
    if (is_history_file(unicode::lower(entry.name), picked.entries().size(), in_chrome(entry.name)))
      files.push_back(entry.name);
  }
  auto history_folder = vpath::join(*folder, "history");
  if (!history_folder) return fail(history_folder.error());

  // History files unchanged since they were filed, into months left as they were written,
  // are not read again. A remembered run filed months, so it saw a history array.
  auto passed = steps::Steps::load(drive, fmt::format("chrome {} {} steps", target.vault, account));
  if (!passed) return fail(passed.error());
  // With no history files `seen` stays false, so an archive that has no bookmarks either is
  // refused at the end; a skipped step counts as seen.
  bool seen = !files.empty() && passed->skip(picked, "history", files, report);
  if (!seen) {
    filing::Watch watch(report);
    for (const auto& name : files) {
      // Visits of a file count only once the whole file read well.
      std::vector<Visit> visits;
      std::size_t skipped = 0;
      auto read = filing::json_stream::read_array(picked, name, {"Browser History"}, [&](nlohmann::json&& element) -> Status {
        std::optional<Visit> visit;
        const auto outcome = visit_of(element, visit);
        if (outcome == Outcome::Skipped) ++skipped;
        if (visit) visits.push_back(std::move(*visit));
        return {};
      });
      // A file that fails to read or has no such array is passed over without a warning, and its
      // visits and skipped count go with it; the other files still count.
      if (!read || !*read) continue;
      seen = true;
      for (auto& visit : visits) history.add(visit.at, std::move(visit.key), std::move(visit.line));
      if (skipped > 0)
        report.warnings.push_back(fmt::format("History: {} visits without a date or address were skipped", skipped));
    }
    // Without a single month nothing is written or remembered, so the same files are read again
    // next time.
    if (!history.months.empty()) {
      auto written = std::move(history).write(drive, *history_folder, "Browsing history", "Chrome", report);
      if (!written) return fail(written.error());
      // Reached only after the write succeeded; a failed write returns above, which leaves the
      // files to be read again by the next import.
      if (auto kept = passed->done(picked, "history", files, watch, report); !kept) return fail(kept.error());
      if (auto saved = passed->save(); !saved) return fail(saved.error());
    }
  }

  for (const auto& entry : picked.entries()) {
    if (takeout::hidden(entry.name)) continue;
    const auto lowered = unicode::lower(entry.name);
    if (!lowered.ends_with(".html")) continue;
    if (!bookmarks::is_bookmarks_name(filing::archive::file_name(lowered)) && !in_chrome(entry.name)) continue;
    // The connector gets the whole archive, so the first page that qualifies is enough and the
    // function returns after it. A failure there becomes a warning, which keeps the report of the
    // history already filed.
    auto marks = connectors::run(drive, "bookmarks", picked, target);
    if (!marks) report.warnings.push_back(fmt::format("Bookmarks: {}", marks.error().message()));
    else takeout::merge(report, std::move(*marks), "Bookmarks: ");
    return report;
  }
  // An array that was found but gave no visits still counts as seen, so it ends in a report rather
  // than an error.
  if (seen) return report;
  return fail(error::Import{fmt::format(
      "this doesn't look like a Chrome export: choose Chrome on {} and import the .zip", hosts::kTakeoutSite)});
}

}  // namespace pemrik_core::ingest::chrome
