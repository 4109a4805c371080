/*
 * Turns Netflix's CSV tables into ledgers in the "viewing" folder below the source folder.
 * `import` picks the files by name and holds all their texts in memory before it settles the
 * account and the folders. Activity rows pass through `field`, `start_time` and `duration_text`
 * into one ledger per profile, while history rows go into a single ledger of days. Rows of either
 * kind that lack a title or a readable date add to one count, which becomes a note in the report.
 * An activity or history file that can't be read, or a ledger that can't be written, ends the
 * import.
 */
#include "pemrik_core/ingest/netflix.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <vector>

namespace pemrik_core::ingest::netflix {
namespace {

constexpr std::string_view kService = "Netflix";
constexpr std::string_view kRefusal =
    "this doesn't look like a Netflix export: pick NetflixViewingHistory.csv from Viewing activity, or the .zip of "
    "your account data";

// Takes digits alone: empty text, a sign, a space, trailing characters or a value beyond 64 bits
// gives nothing. `duration_text` relies on this to turn down an empty piece, as in "1::20".
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The " UTC" endings go first because the two fixed patterns have no place for a zone. The RFC
// 3339 reading comes last, and its fractions of a second are floored.
std::optional<std::chrono::sys_seconds> start_time(std::string_view text) {
  while (text.ends_with(" UTC")) text.remove_suffix(4);
  if (const auto read = dates::read_fixed(text, "%Y-%m-%d %H:%M:%S")) return read->utc();
  if (const auto read = dates::read_fixed(text, "%Y-%m-%d %H:%M")) return read->utc();
  if (const auto read = dates::rfc3339(text)) return std::chrono::floor<std::chrono::seconds>(*read);
  return std::nullopt;
}

// The e-mail address of the account-details table, when it gives one.
std::optional<std::string> address_in(filing::archive::Archive& archive) {
  const auto files = archive.matching([](std::string_view last) { return last == "accountdetails.csv"; });
  if (files.empty()) return std::nullopt;
  // A details table that can't be read counts as one without an address, so it doesn't stop the
  // import.
  const auto text = archive.read_lines(files.front());
  if (!text) return std::nullopt;
  const auto rows = filing::doc::csv_rows(*text);
  if (rows.size() < 2) return std::nullopt;
  for (std::size_t column = 0; column < rows[0].size(); ++column) {
    if (!unicode::ascii_iequal(filing::doc::strip(rows[0][column]), "email address")) continue;
    // Only the first row below the header is looked at. When it is too short to reach the column,
    // or its cell has no "@", there is no address.
    if (column >= rows[1].size()) return std::nullopt;
    const auto cell = filing::doc::strip(rows[1][column]);
    if (cell.find('@') == std::string_view::npos) return std::nullopt;
    return std::string(cell);
  }
  return std::nullopt;
}

}  // namespace

// The lookup is exact, so the column must be spelled as the record's keys are; `import` asks in
// lower case.
std::optional<std::string> field(const std::map<std::string, std::string>& record, std::string_view column) {
  const auto it = record.find(std::string(column));
  if (it == record.end()) return std::nullopt;
  const auto cell = filing::doc::strip(it->second);
  if (cell.empty()) return std::nullopt;
  return std::string(cell);
}

// "1:05:30" makes 65 minutes plus one for the half minute, so "1 h 6 min"; "0:00:20" makes no
// minute and falls through to "20 s". Minutes above 59 are carried, not refused: "0:90:00" reads
// "1 h 30 min".
std::optional<std::string> duration_text(std::string_view duration) {
  std::vector<std::uint64_t> parts;
  for (std::size_t start = 0;;) {
    const auto end = duration.find(':', start);
    const auto number = whole_number(duration.substr(start, end == std::string_view::npos ? end : end - start));
    if (!number) return std::nullopt;
    parts.push_back(*number);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  const auto [hours, minutes, seconds] = std::tuple{parts[0], parts[1], parts[2]};
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Leaves room for the hours in minutes, the minutes and the one added by rounding, so the sum
  // below can't wrap around.
  if (minutes >= kMax || hours > (kMax - 1 - minutes) / 60) return std::nullopt;
  const auto total = hours * 60 + minutes + (seconds > 29 ? 1 : 0);
  if (total > 59) return fmt::format("{} h {} min", total / 60, total % 60);
  if (total > 0) return fmt::format("{} min", total);
  if (seconds > 0) return fmt::format("{} s", seconds);
  return std::nullopt;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto activity_files = archive.matching([](std::string_view last) { return last == "viewingactivity.csv"; });
  const auto history_files = archive.matching([](std::string_view last) {
    return last.size() > 20 && last.starts_with("netflixviewinghistory") && last.ends_with(".csv");
  });
  if (activity_files.empty() && history_files.empty()) return fail(error::Import{std::string(kRefusal)});

  // Every file is read before anything is written.
  std::vector<std::string> activity_texts, history_texts;
  for (auto [names, texts] : {std::pair{&activity_files, &activity_texts}, std::pair{&history_files, &history_texts}})
    for (const auto& name : *names) {
      auto text = archive.read_lines(name);
      if (!text) return fail(text.error());
      texts->push_back(std::move(*text));
    }

  const auto account = filing::account(target, address_in(archive));
  auto folder = filing::source_folder(drive, target.vault, "netflix", account);
  if (!folder) return fail(folder.error());
  auto viewing = vpath::join(*folder, "viewing");
  if (!viewing) return fail(viewing.error());
  const auto base = fmt::format("netflix {} {}", target.vault, account);
  filing::Report report;
  std::int32_t skipped = 0;

  std::map<std::string, ledger::Ledger> profiles;
  for (std::size_t file = 0; file < activity_files.size(); ++file) {
    const auto& text = activity_texts[file];
    const auto records = filing::doc::csv_records(text, "Profile Name");
    if (records.empty()) {
      // A table without records is worth a note only when text follows its first line; a lone
      // header line stays silent.
      const auto line_break = text.find('\n');
      if (line_break != std::string::npos && line_break + 1 < text.size())
        report.info.push_back(
            fmt::format("{}: its column names aren't the English ones, so nothing was read", activity_files[file]));
    }
    for (const auto& record : records) {
      // A blank cell or "N/A" lets the row through. Any other type drops it without adding to
      // `skipped`, and so does the hidden mark tested next.
      if (const auto type = field(record, "supplemental video type"); type && !unicode::ascii_iequal(*type, "N/A"))
        continue;
      if (const auto it = record.find("attributes");
          it != record.end() && unicode::lower(filing::doc::strip(it->second)).find("view was hidden") != std::string::npos)
        continue;
      const auto title = field(record, "title");
      const auto started = field(record, "start time");
      const auto at = started ? start_time(*started) : std::nullopt;
      if (!title || !at) {
        ++skipped;
        continue;
      }
      const auto profile = field(record, "profile name").value_or("Unknown profile");
      // `try_emplace` keeps a ledger that is already there, so the rows of one profile gather in
      // one ledger even when they come from several files.
      auto& ledger = profiles.try_emplace(profile, ledger::Ledger{fmt::format("{} profile {}", base, profile)})
                         .first->second;
      const auto name = filing::doc::one_line(*title);
      auto line = fmt::format("**{}**", name);
      if (const auto duration = field(record, "duration"))
        if (const auto shown = duration_text(*duration)) line += fmt::format(" ({})", *shown);
      // The key joins the start in epoch seconds with the title, so the same view gets the same
      // key whichever file it comes from.
      ledger.add(*at, fmt::format("{}|{}", at->time_since_epoch().count(), name), std::move(line));
    }
  }

  std::vector<std::string> names;
  for (const auto& [profile, _] : profiles) names.push_back(profile);
  const auto stems = filing::doc::unique_stems(names);
  for (auto& [profile, ledger] : profiles) {
    const auto found = stems.find(profile);
    auto stem = found != stems.end() ? found->second : naming::sanitize(profile, 120);
    const auto digit = [&](std::size_t i) { return stem[i] >= '0' && stem[i] <= '9'; };
    // A stem of seven or more characters that starts with four digits and a hyphen gets a prefix:
    // "2024-05" becomes "Profile 2024-05".
    if (stem.size() >= 7 && digit(0) && digit(1) && digit(2) && digit(3) && stem[4] == '-') stem = "Profile " + stem;
    auto into = vpath::join(*viewing, stem);
    if (!into) return fail(into.error());
    if (auto written = std::move(ledger).write(drive, *into, fmt::format("Viewing activity ({})", profile), kService,
                                               report);
        !written)
      return fail(written.error());
  }

  ledger::Ledger days{base + " viewing"};
  for (const auto& text : history_texts) {
    const auto rows = filing::doc::csv_rows(text);
    std::vector<std::string_view> dates_written;
    for (const auto& row : rows)
      if (row.size() > 1) dates_written.push_back(row[1]);
    // The order of day and month is settled once from the whole second column, so every row of a
    // file is read the same way.
    const auto order = dates::date_order(dates_written);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      const auto title = row.empty() ? std::string() : filing::doc::one_line(row[0]);
      const auto day = row.size() > 1 ? dates::parse_day(row[1], order) : std::nullopt;
      // The first row is normally the header, so failing here doesn't count it as skipped; if it
      // does hold a title and a readable day, it is kept as a view.
      if (title.empty() || !day || !calendar::from_local(*day, 0, 0, 0)) {
        if (i > 0) ++skipped;
        continue;
      }
      const auto [y, m, d] = date_parts(*day);
      days.add_day(*day, fmt::format("{}-{}-{}|{}", y, m, d, title), fmt::format("**{}**", title));
    }
  }
  if (auto written = std::move(days).write(drive, *viewing, "Viewing activity", kService, report); !written)
    return fail(written.error());

  if (skipped > 0) report.info.push_back(fmt::format("{} views without a title or a readable date were skipped", skipped));
  return report;
}

}  // namespace pemrik_core::ingest::netflix
