/*
 * Imports a Spotify data export in two phases: it first reads the histories, searches, library and
 * playlists into memory, then settles the account and writes ledgers and documents below that
 * account's folder. Both history formats pass through play_of into the same Play, and play_key and
 * same_play give the ledger what it needs to recognise one play told by both. A small state file
 * per vault links account folders to Spotify user names, so a later export finds its folder again.
 * The finished import is recorded as a step at the very end, which lets an unchanged export be
 * passed over next time.
 */
#include "pemrik_core/ingest/spotify.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace pemrik_core::ingest::spotify {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

constexpr std::string_view kService = "Spotify";
// The whole import is one step of its account's steps.
const std::string kStep = "import";
constexpr std::string_view kRefusal = "this doesn't look like a Spotify export: pick the my_spotify_data.zip Spotify emails you";

// A string member with its white space collapsed; absent when missing, not a string or empty.
std::optional<std::string> normalised(const json& object, std::string_view key) {
  const auto* text = text_at(object, key);
  if (!text) return std::nullopt;
  auto line = filing::doc::one_line(*text);
  if (line.empty()) return std::nullopt;
  return line;
}

std::string normalised_or_empty(const json& object, std::string_view key) {
  return normalised(object, key).value_or(std::string());
}

// Rounds down rather than toward zero, so times before 1970 fall in the right minute: -1 second
// gives 0 - 1 = -1, and -60 gives -1 - 0 = -1.
std::int64_t minute_of(std::chrono::sys_seconds at) {
  const auto seconds = at.time_since_epoch().count();
  return seconds / 60 - (seconds % 60 < 0 ? 1 : 0);
}

// The JSON keys under which one sort of play keeps its title, artist and album, and the words
// added to its line. An empty album key means that sort has no album.
struct Kind {
  std::string_view title, artist, album, suffix;
};
// play_of takes the first entry whose title is present, so the order of the rows decides for a
// record that fills several titles.
constexpr Kind kExtended[] = {
    {"master_metadata_track_name", "master_metadata_album_artist_name", "master_metadata_album_album_name", ""},
    {"episode_name", "episode_show_name", "", " (podcast)"},
    {"audiobook_chapter_title", "audiobook_title", "", " (audiobook)"},
};
constexpr Kind kAccountData[] = {
    {"trackName", "artistName", "", ""},
    {"episodeName", "podcastName", "", " (podcast)"},
    {"chapterName", "audiobookName", "", " (audiobook)"},
};

// Extended records say "ms_played", account data "msPlayed". A missing, negative or fractional
// value counts as 0, which play_text shows as no length at all.
std::uint64_t played_of(const json& record) {
  const auto* value = member(record, "ms_played");
  if (!value) value = member(record, "msPlayed");
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return 0;
}

// Makes a Play of one history record of either format, or nothing when it has no readable time or
// no title. The user name is collected before those checks, so a record that gives no play still
// helps to tell whose export this is.
std::optional<Play> play_of(const json& record, std::set<std::string>& users) {
  if (const auto* user = text_at(record, "username")) {
    const auto trimmed = filing::doc::strip(*user);
    if (!trimmed.empty()) users.emplace(trimmed);
  }
  const auto played = played_of(record);
  // The presence of "ts" marks the extended format. It selects the table of keys below and later
  // decides how import files the play.
  const bool extended = member(record, "ts") != nullptr;
  std::optional<std::chrono::sys_seconds> at;
  if (const auto ts = normalised(record, "ts")) {
    at = parse_time(*ts);
  } else if (const auto end = normalised(record, "endTime")) {
    at = parse_time(*end);
  }
  if (!at) return std::nullopt;
  for (const auto& kind : extended ? std::span(kExtended) : std::span(kAccountData)) {
    auto title = normalised(record, kind.title);
    if (!title) continue;
    auto artist = normalised(record, kind.artist);
    const auto album = kind.album.empty() ? std::nullopt : normalised(record, kind.album);
    const auto* skipped_value = member(record, "skipped");
    // Anything but a boolean true, such as null or a number, counts as not skipped.
    const bool skipped = skipped_value && skipped_value->is_boolean() && skipped_value->get<bool>();
    Play play{*at, std::move(*title), std::move(artist), {}, played, extended};
    // Title and artist were moved into the play just above, so the line has to be built from its
    // members and not from the emptied locals.
    play.line = play_text(play.title, play.artist, album, kind.suffix, played, skipped);
    return play;
  }
  return std::nullopt;
}

// The known accounts of the vault: (folder-style name, display name), sorted, one per
// folder-style name ignoring ASCII case.
using Known = std::vector<std::pair<std::string, std::string>>;

Result<Known> known_accounts(const Drive& drive, std::string_view vault) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  Known known;
  const auto add = [&](std::string folder, std::string display) {
    for (const auto& [seen, _] : known)
      if (unicode::ascii_iequal(seen, folder)) return;
    known.emplace_back(std::move(folder), std::move(display));
  };
  // Connections are added before the folders on disk. When both name one account the first stays,
  // so the account as written in the settings is shown rather than its folder-style name.
  for (const auto& connection : settings->connection)
    if (connection.provider == "spotify" && connection.vault == vault)
      add(naming::sanitize(connection.account, 120), connection.account);
  for (auto& name : account_folders(drive, vault)) add(name, name);
  // Sorted so that account_of goes through the accounts in a fixed order, whatever order the file
  // system lists the folders in.
  std::sort(known.begin(), known.end());
  return known;
}

// Lookups and writes of the user map both go through this key, so accounts that differ in case
// alone share one entry.
std::string folder_key(std::string_view account) { return unicode::lower(naming::sanitize(account, 150)); }

// Broken JSON or a value that isn't an object is an error and not an empty map:
// remember_folder_user writes the whole map back, and starting from an empty one would lose the
// links already stored. A missing "users" member gives an empty map.
Result<FolderUsers> parse_users(std::string_view text, std::string_view vault) {
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& problem) {
    return fail(error::Import{fmt::format("Spotify folders of {}: {}", vault, problem.what())});
  }
  FolderUsers users;
  if (!value.is_object()) return fail(error::Import{fmt::format("Spotify folders of {}: not a JSON object", vault)});
  if (const auto* map = member(value, "users"); map && map->is_object())
    for (const auto& [key, user] : map->items())
      if (user.is_string()) users.emplace(key, user.get<std::string>());
  return users;
}

Result<FolderUsers> read_users(const Drive& drive, std::string_view vault) {
  auto text = state::read_state(folder_users_file(drive.root(), vault));
  if (!text) return fail(text.error());
  // No state file yet is the normal first run and reads as no links.
  if (!*text) return FolderUsers{};
  return parse_users(**text, vault);
}

// Whether the map wants this user written for the key.
bool wants(const FolderUsers& users, const std::string& key, std::string_view user, bool replace) {
  const auto it = users.find(key);
  return it == users.end() || (replace && it->second != user);
}

// Natural order of playlist files: by how many digits the name has, then the digits, then the name.
std::tuple<std::size_t, std::string, std::string> natural_key(const std::string& name) {
  std::string digits;
  for (const char c : filing::archive::file_name(name))
    if (c >= '0' && c <= '9') digits += c;
  return {digits.size(), digits, name};
}

std::string steps_name(const filing::Target& target, std::string_view account) {
  return fmt::format("spotify {} {} steps", target.vault, account);
}

// The account the plays are filed under: the one asked for; else the folder already linked to
// the user, or the user's e-mail address or name; else the vault's only Spotify account, or
// "me" with a warning when it has several.
Result<std::string> account_of(const Drive& drive, const filing::Target& target, const std::optional<std::string>& username,
                               const std::optional<std::string>& email, filing::Report& report) {
  // An account of white space alone counts as not given.
  if (const auto given = target.account ? filing::doc::strip(*target.account) : std::string_view(); !given.empty())
    return std::string(given);
  auto known = known_accounts(drive, target.vault);
  if (!known) return fail(known.error());
  if (username) {
    // Each known folder is looked up in the user map, and the first one linked to this user wins.
    // This finds the folder again even when it is named after something other than the user or the
    // e-mail address.
    for (const auto& [folder, display] : *known) {
      auto recorded = folder_user(drive, target.vault, folder);
      if (!recorded) return fail(recorded.error());
      if (*recorded == *username) {
        if (!display.empty()) return display;
        break;
      }
    }
    // No folder is linked to this user, so the plays get an account of their own even if the vault
    // has just one other: the export names its user, and that one isn't known to be the same.
    return email.value_or(*username);
  }
  if (email) return *email;
  // Reached when the export names neither user nor address. With no known account the result is
  // "me" without a warning, as there is nothing to confuse it with.
  if (known->size() == 1) return known->front().second;
  if (known->size() >= 2) {
    std::vector<std::string> names;
    for (const auto& [folder, _] : *known) names.push_back(folder);
    report.warnings.push_back(fmt::format(
        "this download doesn't say whose plays they are, and this vault has {} Spotify accounts ({}): they went "
        "into \u201cme\u201d \u2014 import it again with the account to file them with one of those",
        known->size(), fmt::join(names, ", ")));
  }
  return std::string("me");
}

}  // namespace

std::optional<std::chrono::sys_seconds> parse_time(std::string_view text) {
  // Cuts off a zone name in brackets, as in "2023-03-01T10:15:00Z[UTC]"; without a bracket, find
  // gives npos and the whole text stays.
  text = filing::doc::strip(text.substr(0, text.find('[')));
  if (const auto read = dates::rfc3339(text)) return std::chrono::floor<std::chrono::seconds>(*read);
  // The form with minutes alone carries no zone and is taken as UTC, so "2023-01-05 14:07" becomes
  // 14:07:00 UTC.
  if (const auto read = dates::read_fixed(text, "%Y-%m-%d %H:%M")) {
    if (read->offset) return std::nullopt;
    return read->utc();
  }
  return std::nullopt;
}

// The same filter import applies record by record, for a history already parsed: values that
// aren't objects and records without a play are dropped, and a history that isn't an array gives
// an empty list.
std::vector<Play> plays_in(const json& history, std::set<std::string>& users) {
  std::vector<Play> plays;
  if (!history.is_array()) return plays;
  for (const auto& record : history)
    if (record.is_object())
      if (auto play = play_of(record, users)) plays.push_back(std::move(*play));
  return plays;
}

std::string play_text(std::string_view title, std::optional<std::string_view> artist,
                      std::optional<std::string_view> album, std::string_view suffix, std::uint64_t played_ms,
                      bool skipped) {
  auto line = fmt::format("**{}**", filing::doc::one_line(title));
  if (artist)
    if (auto name = filing::doc::one_line(*artist); !name.empty()) line += " \u2014 " + name;
  if (album)
    if (auto name = filing::doc::one_line(*album); !name.empty()) line += " \u00b7 " + name;
  line += suffix;
  // Minutes don't roll over into hours. 185,000 ms gives 185000 / 60000 = 3 and 185 % 60 = 5,
  // shown as (3:05), and 3,900,000 ms is shown as (65:00).
  if (played_ms != 0) line += fmt::format(" ({}:{:02})", played_ms / 60'000, (played_ms / 1000) % 60);
  if (skipped) line += " \u00b7 skipped";
  return line;
}

// Uses the minute and not the second, because the account data's times may have no seconds. A play
// at 605 seconds gives minute 10 and the key "10|Title|Artist"; without an artist the key ends in
// the bar. Keys must stay in this form, as same_play builds prefixes of them.
std::string play_key(std::chrono::sys_seconds at, std::string_view title, std::optional<std::string_view> artist) {
  auto key = std::to_string(minute_of(at));
  key += '|';
  key += filing::doc::one_line(title);
  key += '|';
  if (artist) key += filing::doc::one_line(*artist);
  return key;
}

// The key beginnings under which the same play may already be filed, each with its moment. The
// artist is left out, so a record that words it differently still matches. A play at 600 seconds
// lasting 180,000 ms gives "10|Title|", "9|Title|" and "11|Title|".
std::vector<ledger::TimedPrefix> same_play(std::chrono::sys_seconds at, std::string_view title,
                                           std::uint64_t played_ms) {
  const auto name = filing::doc::one_line(title);
  std::vector<ledger::TimedPrefix> out;
  // Back-to-back plays longer than two minutes end more than 120 seconds apart, so their minute
  // numbers differ by at least two and a neighbouring minute can't be the next repeat. Shorter
  // plays can repeat within a minute, so just their own minute is tried.
  const std::vector<int> offsets = played_ms > 120'000 ? std::vector<int>{0, -60, 60} : std::vector<int>{0};
  for (const int offset : offsets) {
    const auto moment = at + std::chrono::seconds(offset);
    out.emplace_back(moment, fmt::format("{}|{}|", minute_of(moment), name));
  }
  return out;
}

std::string entry(std::string_view name, std::string_view second, std::string_view third) {
  auto line = fmt::format("- **{}**", name);
  if (!second.empty()) line += fmt::format(" \u2014 {}", second);
  if (!third.empty()) line += fmt::format(" \u00b7 {}", third);
  return line;
}

// Takes the ledger by value because writing uses it up; callers move theirs in.
Status write_plays(const Drive& drive, const VPath& account_folder, ledger::Ledger plays, filing::Report& report) {
  auto folder = vpath::join(account_folder, "listening");
  if (!folder) return fail(folder.error());
  if (auto written = std::move(plays).write(drive, *folder, "Listening", kService, report); !written)
    return fail(written.error());
  return {};
}

filing::doc::Doc library_doc(const json& library) {
  struct Section {
    std::string_view key, title;
    // A plain function pointer is enough because the lambdas below capture nothing.
    std::string (*line)(const json&);
  };
  static const Section kSections[] = {
      {"tracks", "Saved songs",
       [](const json& e) {
         return entry(normalised_or_empty(e, "track"), normalised_or_empty(e, "artist"), normalised_or_empty(e, "album"));
       }},
      {"albums", "Albums",
       [](const json& e) { return entry(normalised_or_empty(e, "album"), normalised_or_empty(e, "artist"), ""); }},
      {"artists", "Artists", [](const json& e) { return "- " + normalised_or_empty(e, "name"); }},
      {"shows", "Podcasts",
       [](const json& e) { return entry(normalised_or_empty(e, "name"), normalised_or_empty(e, "publisher"), ""); }},
      {"episodes", "Saved episodes",
       [](const json& e) { return entry(normalised_or_empty(e, "name"), normalised_or_empty(e, "show"), ""); }},
  };
  std::string body;
  std::uint64_t saved_songs = 0;
  for (const auto& section : kSections) {
    const auto* list = member(library, section.key);
    // A section that is missing, not an array or empty gets no heading, and a library without
    // saved songs reports 0 of them in the front matter.
    if (!list || !list->is_array() || list->empty()) continue;
    if (section.key == "tracks") saved_songs = list->size();
    std::vector<std::string> lines;
    for (const auto& element : *list) lines.push_back(section.line(element));
    body += fmt::format("## {} ({})\n\n{}\n\n", section.title, lines.size(), fmt::join(lines, "\n"));
  }
  filing::doc::Doc document;
  document.front = {{"service", std::string(kService)}, {"saved_songs", saved_songs}};
  document.title = "Spotify library";
  document.body = std::move(body);
  return document;
}

filing::doc::Doc playlist_doc(std::string_view name, const json& playlist) {
  std::vector<std::string> lines;
  if (const auto* items = member(playlist, "items"); items && items->is_array()) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      std::optional<std::string> line;
      // An item can carry several of these keys with null in those that don't apply, so presence
      // alone isn't enough: the first that isn't null decides.
      if (const auto* track = member(item, "track"); track && !track->is_null()) {
        line = entry(normalised_or_empty(*track, "trackName"), normalised_or_empty(*track, "artistName"),
                     normalised_or_empty(*track, "albumName"));
      } else if (const auto* episode = member(item, "episode"); episode && !episode->is_null()) {
        line = entry(normalised_or_empty(*episode, "episodeName"), normalised_or_empty(*episode, "showName"), "") +
               " (podcast)";
      } else if (const auto* local = member(item, "localTrack"); local && !local->is_null()) {
        line = fmt::format("- {} (local file)", normalised_or_empty(*local, "uri"));
      }
      // An item with none of the three adds no line and so isn't counted. The "tracks" number in
      // the front matter is the count of lines, with episodes and local files included.
      if (!line) continue;
      if (const auto added = normalised(item, "addedDate")) *line += " \u00b7 added " + *added;
      lines.push_back(std::move(*line));
    }
  }
  std::string body;
  if (const auto description = normalised(playlist, "description")) body = *description + "\n\n";
  body += fmt::format("{}", fmt::join(lines, "\n"));
  filing::doc::Doc document;
  document.front = {{"service", std::string(kService)},
                    {"playlist", std::string(name)},
                    {"tracks", static_cast<std::uint64_t>(lines.size())},
                    {"modified", normalised_or_empty(playlist, "lastModifiedDate")}};
  document.title = std::string(name);
  document.body = std::move(body);
  return document;
}

fs::path folder_users_file(const fs::path& root, std::string_view vault) {
  return root / ".pemrik" / "state" / fmt::format("spotify users {}.json", naming::sanitize(vault, 60));
}

Result<FolderUsers> folder_users(const Drive& drive, std::string_view vault) { return read_users(drive, vault); }

// A folder with no link is a success holding nothing; an error means the map itself couldn't be
// read.
Result<std::optional<std::string>> folder_user(const Drive& drive, std::string_view vault, std::string_view account) {
  auto users = folder_users(drive, vault);
  if (!users) return fail(users.error());
  const auto it = users->find(folder_key(account));
  if (it == users->end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

// Links an account folder to a Spotify user. With replace false an existing link stays as it is,
// even when it names someone else.
Status remember_folder_user(const Drive& drive, std::string_view vault, std::string_view account,
                            std::string_view user, bool replace) {
  auto users = folder_users(drive, vault);
  if (!users) return fail(users.error());
  if (user.empty()) return {};
  const auto key = folder_key(account);
  // A first look without the lock, so the usual import whose link is already stored neither takes
  // the lock nor writes.
  if (!wants(*users, key, user, replace)) return {};
  if (!drive.is_open()) return fail(error::Closed{});
  // Read again under the lock: another import or the sync may have written in between.
  const auto file = folder_users_file(drive.root(), vault);
  // The lock file sits beside the state file, so the folder has to exist before the lock is taken.
  if (auto made = files::make_folders_beneath(drive.root(), file.parent_path()); !made) return fail(made.error());
  auto lock = files::FileLock::exclusive(drive.root(), fs::path(file) += ".lock");
  if (!lock) return fail(lock.error());
  users = folder_users(drive, vault);
  if (!users) return fail(users.error());
  // The map may have changed since the first look, so the question is asked again of the fresh
  // copy. Changing the earlier copy would overwrite what others stored in between.
  if (!wants(*users, key, user, replace)) return {};
  (*users)[key] = std::string(user);
  nlohmann::ordered_json stored;
  stored["users"] = nlohmann::ordered_json::object();
  for (const auto& [folder, name] : *users) stored["users"][folder] = name;
  // Asked once more because the drive may have been closed while this call waited for the lock.
  if (!drive.is_open()) return fail(error::Closed{});
  return files::write_beneath(drive.root(), file, state::state_text(stored), {.privacy = files::Privacy::Private});
}

// Lists the folders below the vault's "spotify" folder. Errors aren't reported: a folder that is
// missing or can't be opened gives an empty list, and a failure midway gives what was found so
// far.
std::vector<std::string> account_folders(const Drive& drive, std::string_view vault) {
  std::vector<std::string> out;
  auto vault_folder = vpath::join(VPath(), vault);
  if (!vault_folder) return out;
  auto service = vpath::join(*vault_folder, "spotify");
  if (!service) return out;
  std::error_code ec;
  for (fs::directory_iterator it(vpath::to_os(*service, drive.root()), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || name.starts_with('.') || !unicode::is_valid_utf8(name)) continue;
    std::error_code kind;
    // symlink_status doesn't follow links, so a link to a folder isn't taken for an account.
    if (!fs::is_directory(it->symlink_status(kind))) continue;
    out.push_back(name);
  }
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto last_is = [](std::string_view wanted) {
    return [wanted](std::string_view last) { return last == wanted; };
  };
  const auto account_files = archive.matching(last_is("userdata.json"));
  const auto history_files = archive.matching([](std::string_view last) {
    return last.ends_with(".json") && (last.starts_with("streaminghistory") || last.starts_with("streaming_history_") ||
                                       last.starts_with("endsong"));
  });
  const auto search_files = archive.matching(last_is("searchqueries.json"));
  const auto library_files = archive.matching(last_is("yourlibrary.json"));
  auto playlist_files = archive.matching(
      [](std::string_view last) { return last.starts_with("playlist") && last.ends_with(".json"); });
  // The order matters for names: of two playlists with the same name, the one read first keeps the
  // plain file name.
  std::sort(playlist_files.begin(), playlist_files.end(),
            [](const std::string& a, const std::string& b) { return natural_key(a) < natural_key(b); });
  // Account data alone isn't enough, as it holds nothing to file.
  if (history_files.empty() && search_files.empty() && library_files.empty() && playlist_files.empty())
    return fail(error::Import{std::string(kRefusal)});

  // Every file is read before anything is written, so an export that stops the import
  // halfway leaves the drive as it was.
  std::optional<std::string> username, email;
  // The account data only helps to find the account, so a file that can't be read is passed over
  // here, unlike the histories and lists below.
  if (!account_files.empty())
    if (auto details = archive.read_json(account_files.front()); details && details->is_object()) {
      for (auto [key, into] : {std::pair{"username", &username}, std::pair{"email", &email}})
        if (const auto* value = text_at(*details, key))
          if (const auto trimmed = filing::doc::strip(*value); !trimmed.empty()) *into = std::string(trimmed);
    }
  // An export imported before and unchanged since, its files in the drive as that import left
  // them, is passed over without reading it again, when whose it is shows before the histories
  // are read (an account asked for, or the user named by the account data).
  std::vector<std::string> wanted;
  using Names = const std::vector<std::string>*;
  for (const auto names : {Names{&account_files}, Names{&history_files}, Names{&search_files}, Names{&library_files},
                           Names{&playlist_files}})
    wanted.insert(wanted.end(), names->begin(), names->end());
  filing::Report report;
  std::optional<std::string> early;
  // Just these two cases fix the account before the histories are read. An e-mail address alone
  // doesn't, because the histories may still name a user, and a folder linked to that user comes
  // first.
  if ((target.account && !filing::doc::strip(*target.account).empty()) || username) {
    auto whose = account_of(drive, target, username, email, report);
    if (!whose) return fail(whose.error());
    early = std::move(*whose);
    auto steps = steps::Steps::load(drive, steps_name(target, *early));
    if (!steps) return fail(steps.error());
    if (steps->skip(archive, kStep, wanted, report)) {
      // Even a skipped import stores the link, which may be missing from the state file.
      if (username)
        if (auto remembered = remember_folder_user(drive, target.vault, *early, *username, false); !remembered)
          return fail(remembered.error());
      return report;
    }
  }
  filing::Watch noted(report);

  std::set<std::string> users;
  std::vector<Play> plays;
  for (const auto& name : history_files) {
    // A record at a time: an extended history runs to hundreds of megabytes. A file that turns
    // out unreadable stops the import, so what was read of it is never filed.
    auto read = filing::json_stream::read_array(archive, name, {}, [&](json&& record) -> Status {
      if (record.is_object())
        if (auto play = play_of(record, users)) plays.push_back(std::move(*play));
      return {};
    });
    if (!read) return fail(read.error());
  }
  std::vector<json> searches, libraries, playlists;
  using Files = std::pair<const std::vector<std::string>*, std::vector<json>*>;
  for (auto [names, into] : {Files{&search_files, &searches}, Files{&library_files, &libraries},
                             Files{&playlist_files, &playlists}})
    for (const auto& name : *names) {
      auto value = archive.read_json(name);
      if (!value) return fail(value.error());
      into->push_back(std::move(*value));
    }

  // Whose plays these are.
  if (!username && users.size() == 1) username = *users.begin();
  // An account found early is kept, so the plays go to the same account whose steps were checked
  // above.
  auto whose = early ? Result<std::string>(*early) : account_of(drive, target, username, email, report);
  if (!whose) return fail(whose.error());
  const auto& account = *whose;
  auto folder = filing::source_folder(drive, target.vault, "spotify", account);
  if (!folder) return fail(folder.error());
  const auto base = fmt::format("spotify {} {}", target.vault, account);

  ledger::Ledger listening{base + " plays"};
  // Only months the drive holds already can hold a play an extended one replaces; elsewhere it
  // is filed plainly, so a first import of millions of plays keeps no replacements in memory.
  const auto stored = listening.stored_months(drive);
  for (auto& play : plays) {
    auto key = play_key(play.at, play.title, play.artist);
    // Plays from the account data are offered with their possible twins, so one the ledger already
    // knows, up to a minute off for longer plays, isn't filed a second time.
    if (!play.extended) {
      listening.add_if_new(play.at, std::move(key), std::move(play.line), same_play(play.at, play.title, play.played_ms));
      continue;
    }
    if (!stored.empty()) {
      const auto candidates = same_play(play.at, play.title, play.played_ms);
      // The neighbouring minute can lie in another month: a long play at 00:00:30 on 1 March has a
      // candidate on the last day of February, so that month counts too.
      if (std::any_of(candidates.begin(), candidates.end(),
                      [&](const auto& candidate) { return stored.contains(ledger::month_of(candidate.first)); })) {
        listening.add_replacing(play.at, std::move(key), std::move(play.line), candidates);
        continue;
      }
    }
    listening.add(play.at, std::move(key), std::move(play.line));
  }
  // The lines have been moved into the ledger and nothing below needs the rest, so the plays are
  // dropped before the writing starts.
  plays = {};
  if (auto written = write_plays(drive, *folder, std::move(listening), report); !written) return fail(written.error());

  ledger::Ledger searched{base + " searches"};
  for (const auto& file : searches) {
    if (!file.is_array()) continue;
    for (const auto& search : file) {
      const auto query = normalised(search, "searchQuery");
      const auto* time = text_at(search, "searchTime");
      const auto at = time ? parse_time(*time) : std::nullopt;
      // A search without text or without a readable time can't be placed in the ledger and is left
      // out.
      if (!query || !at) continue;
      // The key is the second and the query, so an overlapping export gives the same key for the
      // same search, while repeating the query a second later gives a new one.
      searched.add(*at, fmt::format("{}|{}", at->time_since_epoch().count(), *query),
                   fmt::format("Searched \u201c{}\u201d", *query));
    }
  }
  auto searches_folder = vpath::join(*folder, "searches");
  if (!searches_folder) return fail(searches_folder.error());
  if (auto written = std::move(searched).write(drive, *searches_folder, "Searches", kService, report); !written)
    return fail(written.error());

  if (!libraries.empty()) {
    auto path = vpath::join(*folder, "library.md");
    if (!path) return fail(path.error());
    for (const auto& library : libraries)
      if (auto put = filing::doc::put_text(drive, *path, library_doc(library).render(), std::nullopt, report); !put)
        return fail(put.error());
  }

  auto playlists_folder = vpath::join(*folder, "playlists");
  if (!playlists_folder) return fail(playlists_folder.error());
  // The paths given out in this run, in lower case, because "Mix" and "mix" would be one file on a
  // file system that ignores case.
  std::set<std::string> used;
  for (const auto& file : playlists) {
    const auto* list = member(file, "playlists");
    if (!list || !list->is_array()) continue;
    for (const auto& playlist : *list) {
      const auto name = normalised(playlist, "name");
      if (!name) continue;
      auto path = filing::md_path(*playlists_folder, *name);
      if (!path) return fail(path.error());
      // The first playlist keeps the plain name and the next ones are numbered from 2. The title
      // inside the document stays the playlist's own name.
      for (std::uint64_t n = 2; used.contains(unicode::lower(path->str())) && n <= 9'999; ++n) {
        path = filing::md_path(*playlists_folder, filing::doc::numbered(*name, n));
        if (!path) return fail(path.error());
      }
      used.insert(unicode::lower(path->str()));
      if (auto put = filing::doc::put_doc(drive, *path, playlist_doc(*name, playlist), std::nullopt, report); !put)
        return fail(put.error());
    }
  }

  if (username)
    if (auto remembered = remember_folder_user(drive, target.vault, account, *username, false); !remembered)
      return fail(remembered.error());
  // Recorded after the writes have succeeded: an import that fails earlier leaves no finished step
  // and is done in full next time. The list of files must be the one given to skip above, or an
  // unchanged export wouldn't be recognised.
  auto steps = steps::Steps::load(drive, steps_name(target, account));
  if (!steps) return fail(steps.error());
  if (auto kept = steps->done(archive, kStep, wanted, noted, report); !kept) return fail(kept.error());
  if (auto saved = steps->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::spotify
