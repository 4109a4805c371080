// pemrik-import: runs the importers from the command line, for their end-to-end tests.
// Each mode is one row of the table below: the option that selects it, its usage line and
// the function that runs it. A mode prints its result on standard output and exits 0, or
// prints "pemrik: {sentence}" on standard error and exits 1.
#include "pemrik_apple/pdf.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/calendar_time.hpp"
#include "pemrik_core/ingest/linkedin.hpp"
#include "pemrik_core/ingest/linkedin_voyager.hpp"
#include "pemrik_core/ingest/read/calendar.hpp"
#include "pemrik_core/ingest/spotify.hpp"
#include "pemrik_core/ingest/whatsapp_mac.hpp"
#include "pemrik_core/ingest/whatsapp_mac_sync.hpp"
#include "pemrik_core/links/install.hpp"
#include "pemrik_lock/lock.hpp"

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Output = std::expected<std::string, std::string>;

// The command line as options with a value ("--name value") and the rest, in order.
struct Args {
  std::map<std::string, std::string, std::less<>> options;
  std::vector<std::string> rest;

  std::optional<std::string_view> get(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

std::expected<Args, std::string> parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with("--")) {
      if (i + 1 >= argc) return std::unexpected(std::string(word) + " needs a value");
      args.options.insert_or_assign(std::string(word), argv[++i]);
    } else {
      args.rest.emplace_back(word);
    }
  }
  return args;
}

// The drive in the folder, made with the default settings when the folder holds none. A
// locked drive is said to be locked: its empty folder holds no settings either.
std::expected<pemrik_core::Drive, std::string> drive_at(std::string_view folder) {
  if (auto open = pemrik_lock::require_unlocked(std::string(folder)); !open) return std::unexpected(open.error().message());
  auto drive = pemrik_core::Drive::open(std::string(folder));
  if (!drive && drive.error().is<pemrik_core::error::NotADrive>()) drive = pemrik_core::Drive::init(std::string(folder));
  if (!drive) return std::unexpected(drive.error().message());
  return std::move(*drive);
}

// When the drive has no vault of that id: which vaults it has, and how to pick one.
std::optional<std::string> missing_vault(const pemrik_core::Drive& drive, const std::string& vault, bool by_default) {
  auto settings = drive.config();
  if (!settings || settings->vault_for(vault) != nullptr) return std::nullopt;
  std::string ids;
  for (const auto& known : settings->vault) ids += (ids.empty() ? "" : ", ") + known.id;
  if (ids.empty()) ids = "none";
  return "this drive has no vault \"" + vault + "\"" + (by_default ? " (this import's default)" : "") +
         "; its vaults are: " + ids + " \u2014 choose one with --vault <id>";
}

// --drive <folder> --connector <id> [--vault <id>] [--account <name>] <path>
Output import_mode(const Args& args) {
  const auto folder = args.get("--drive");
  if (!folder || args.rest.size() != 1) return std::unexpected(std::string("give --drive and one path to import"));
  auto drive = drive_at(*folder);
  if (!drive) return std::unexpected(drive.error());
  const std::string id(*args.get("--connector"));
  const auto* row = pemrik_core::connectors::find(id);
  pemrik_core::filing::Target target;
  target.vault = std::string(args.get("--vault").value_or(row ? row->default_vault : std::string_view("personal")));
  if (auto account = args.get("--account")) target.account = std::string(*account);
  if (auto missing = missing_vault(*drive, target.vault, !args.get("--vault"))) return std::unexpected(*missing);
  auto report = pemrik_core::connectors::import(*drive, id, args.rest.front(), target);
  if (!report) return std::unexpected(report.error().message());
  return report->json();
}

// --whatsapp-look <container>: what WhatsApp for Mac's databases hold, or null.
Output whatsapp_look_mode(const Args& args) {
  auto found = pemrik_core::ingest::whatsapp_mac::look(std::string(*args.get("--whatsapp-look")));
  if (!found) return std::unexpected(found.error().message());
  return *found ? (*found)->json() : std::string("null");
}

// --drive <folder> --whatsapp-sync <container> [--vault <id>] [--services chats,groups]
Output whatsapp_sync_mode(const Args& args) {
  const auto folder = args.get("--drive");
  if (!folder) return std::unexpected(std::string("give --drive and the container to sync"));
  auto drive = drive_at(*folder);
  if (!drive) return std::unexpected(drive.error());
  std::vector<std::string> services;
  std::string_view listed = args.get("--services").value_or("chats,groups");
  while (!listed.empty()) {
    const auto comma = listed.find(',');
    services.emplace_back(listed.substr(0, comma));
    listed = comma == std::string_view::npos ? std::string_view() : listed.substr(comma + 1);
  }
  const std::string vault(args.get("--vault").value_or("personal"));
  auto synced = pemrik_core::ingest::whatsapp_mac::sync(*drive, vault, "me", services,
                                                        std::string(*args.get("--whatsapp-sync")), nullptr);
  if (!synced) return std::unexpected(synced.error().message());
  return synced->report.json();
}

// A JSON file read whole.
std::expected<nlohmann::json, std::string> json_file(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return std::unexpected("can't read " + std::string(path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string(path) + " is not valid JSON");
  return value;
}

// --linkedin-window <events.json> --drive <folder> [--vault <id>] [--account <name>] [--owner <name>]
// The page events of the LinkedIn window ({"type", "json", "conversation"}) made into
// conversations as the window makes them, filed, and the report printed.
Output linkedin_window_mode(const Args& args) {
  namespace linkedin = pemrik_core::ingest::linkedin;
  const auto folder = args.get("--drive");
  if (!folder) return std::unexpected(std::string("give --drive and the events file"));
  auto events = json_file(*args.get("--linkedin-window"));
  if (!events) return std::unexpected(events.error());
  if (!events->is_array()) return std::unexpected(std::string("the events file must hold a JSON array"));
  std::vector<linkedin::voyager::Conversation> listed;
  for (const auto& event : *events)
    if (event.is_object() && event.value("type", "") == "conversations")
      for (auto& conversation : linkedin::voyager::conversations(event.value("json", nlohmann::json()))) listed.push_back(std::move(conversation));
  std::vector<linkedin::LiveConversation> live;
  for (const auto& event : *events) {
    if (!event.is_object() || event.value("type", "") != "messages") continue;
    const auto urn = event.value("conversation", "");
    for (const auto& conversation : listed) {
      if (conversation.urn != urn) continue;
      live.push_back({conversation.id, conversation.title, conversation.participants,
                      linkedin::voyager::messages(event.value("json", nlohmann::json()))});
      break;
    }
  }
  auto drive = drive_at(*folder);
  if (!drive) return std::unexpected(drive.error());
  const auto* row = pemrik_core::connectors::find("linkedin");
  const std::string vault(args.get("--vault").value_or(row ? row->default_vault : std::string_view("personal")));
  pemrik_core::filing::Target target{vault, std::nullopt};
  if (auto account = args.get("--account")) target.account = std::string(*account);
  std::optional<std::string> owner;
  if (auto name = args.get("--owner")) owner = std::string(*name);
  pemrik_core::filing::Report report;
  if (auto filed = linkedin::file_live(*drive, vault, pemrik_core::filing::account(target), owner, std::move(live), report);
      !filed)
    return std::unexpected(filed.error().message());
  return report.json();
}

// --linkedin-me <profile.json>: who the profile answer says is signed in, or null.
Output linkedin_me_mode(const Args& args) {
  auto value = json_file(*args.get("--linkedin-me"));
  if (!value) return std::unexpected(value.error());
  const auto me = pemrik_core::ingest::linkedin::voyager::me(*value);
  if (!me) return std::string("null");
  nlohmann::ordered_json out;
  out["name"] = me->name;
  out["urn"] = me->urn;
  out["public_id"] = me->public_id ? nlohmann::ordered_json(*me->public_id) : nlohmann::ordered_json();
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// --zone-offsets <file.ics>: the offset of each of the file's VTIMEZONEs at every wall-clock
// hour from 1970 to 2037, as runs: {"TZID": [[seconds since 1970-01-01 00:00, offset], ...]}
// with one pair where the offset changes.
Output zone_offsets_mode(const Args& args) {
  namespace calendar = pemrik_core::ingest::calendar;
  const std::string path(*args.get("--zone-offsets"));
  std::ifstream in{path, std::ios::binary};
  if (!in) return std::unexpected("can't read " + path);
  const std::string text = calendar::decode(
      calendar::unfold(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
  calendar::Zones zones;
  std::string tzid;
  calendar::Zone zone;
  std::vector<calendar::Line> piece;
  bool in_observance = false;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto cut = std::string_view(text).substr(start, end - start);
    while (cut.ends_with('\r')) cut.remove_suffix(1);
    auto line = calendar::parse_line(cut);
    start = end + 1;
    if (!line) continue;
    if (line->name == "BEGIN" && (line->value == "STANDARD" || line->value == "DAYLIGHT")) {
      in_observance = true;
      piece.clear();
    } else if (line->name == "END" && (line->value == "STANDARD" || line->value == "DAYLIGHT")) {
      in_observance = false;
      if (auto read = calendar::Observance::read(piece)) zone.observances.push_back(std::move(*read));
    } else if (line->name == "END" && line->value == "VTIMEZONE") {
      if (!tzid.empty() && !zone.observances.empty()) zones[tzid] = std::move(zone);
      zone = {};
      tzid.clear();
    } else if (in_observance) {
      piece.push_back(std::move(*line));
    } else if (line->name == "TZID") {
      tzid = line->value;
    }
  }
  using namespace std::chrono;
  const calendar::LocalTime first{local_days{year{1970} / 1 / 1}};
  const calendar::LocalTime last{local_days{year{2038} / 1 / 1}};
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, read] : zones) {
    auto runs = nlohmann::json::array();
    std::optional<std::int32_t> previous;
    for (auto at = first; at < last; at += hours{1}) {
      const auto offset = read.offset_at(at);
      if (previous != offset) runs.push_back({(at - first).count(), offset});
      previous = offset;
    }
    out[name] = std::move(runs);
  }
  return out.dump();
}

// --drive <folder> --spotify-remember <account=user,...> [--vault <id>] [--replace yes]
// Links each account folder to its Spotify user as the import (or, with --replace, the sync)
// does, one after another, and prints the folder-users map.
Output spotify_remember_mode(const Args& args) {
  namespace spotify = pemrik_core::ingest::spotify;
  const auto folder = args.get("--drive");
  if (!folder) return std::unexpected(std::string("give --drive and the accounts to remember"));
  auto drive = drive_at(*folder);
  if (!drive) return std::unexpected(drive.error());
  const std::string vault(args.get("--vault").value_or("personal"));
  const bool replace = args.get("--replace").value_or("no") == "yes";
  std::string_view listed = *args.get("--spotify-remember");
  while (!listed.empty()) {
    const auto comma = listed.find(',');
    const auto pair = listed.substr(0, comma);
    listed = comma == std::string_view::npos ? std::string_view() : listed.substr(comma + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::unexpected("expected account=user, not " + std::string(pair));
    if (auto done = spotify::remember_folder_user(*drive, vault, pair.substr(0, equals), pair.substr(equals + 1), replace);
        !done)
      return std::unexpected(done.error().message());
  }
  auto users = spotify::folder_users(*drive, vault);
  if (!users) return std::unexpected(users.error().message());
  return nlohmann::json(*users).dump();
}

struct Mode {
  std::string_view option;  // the option that selects the mode
  std::string_view usage;
  Output (*run)(const Args&);
};

constexpr Mode kModes[] = {
    {"--connector", "--drive <folder> --connector <id> [--vault <id>] [--account <name>] <path>", import_mode},
    {"--whatsapp-look", "--whatsapp-look <container>", whatsapp_look_mode},
    {"--whatsapp-sync", "--drive <folder> --whatsapp-sync <container> [--vault <id>] [--services chats,groups]",
     whatsapp_sync_mode},
    {"--linkedin-window",
     "--drive <folder> --linkedin-window <events.json> [--vault <id>] [--account <name>] [--owner <name>]",
     linkedin_window_mode},
    {"--linkedin-me", "--linkedin-me <profile.json>", linkedin_me_mode},
    {"--zone-offsets", "--zone-offsets <file.ics>", zone_offsets_mode},
    {"--spotify-remember", "--drive <folder> --spotify-remember <account=user,...> [--vault <id>] [--replace yes]",
     spotify_remember_mode},
};

// What --help prints: the modes, then every connector id with the vault it imports into
// unless --vault names another.
std::string help() {
  std::string out = "usage:";
  for (const auto& mode : kModes) out += "\n  pemrik-import " + std::string(mode.usage);
  out += "\n\nRuns one importer over an export and prints its report. --drive makes the folder a drive"
         "\nwhen it isn't one. Connectors, with the vault each imports into by default:\n";
  for (const auto& row : pemrik_core::connectors::all())
    out += "  " + std::string(row.id) + std::string(row.id.size() < 18 ? 18 - row.id.size() : 1, ' ') +
           std::string(row.default_vault) + "\n";
  return out;
}

int failed(std::string_view sentence) {
  std::fprintf(stderr, "pemrik: %.*s\n", static_cast<int>(sentence.size()), sentence.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Buffers of a megabyte or more (a long value, its parse, its document) are mapped apart and
  // given back to the system when freed, rather than kept in the heap for later, so that an
  // import of many long values peaks near what one of them takes.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  pemrik_core::links::install();
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(help().c_str(), stdout);
    return 0;
  }
  auto args = parse(argc, argv);
  if (!args) return failed(args.error());
  for (const auto& mode : kModes) {
    if (!args->get(mode.option)) continue;
    auto out = mode.run(*args);
    if (!out) return failed(out.error());
    std::printf("%s\n", out->c_str());
    return 0;
  }
  std::string usage = "usage:";
  for (const auto& mode : kModes) usage += "\n  pemrik-import " + std::string(mode.usage);
  return failed(usage);
}
