// sync-driver: the sync engine from the command line, for the tests that run it as a user
// would (a real browser handler, the real Secret Service). Built with the tests, never
// installed.
//   sync-driver --drive DIR [--endpoints FILE.json] [--sign-in-limit SECONDS] COMMAND ...
//     state-file KEY                      the file that holds a sync state
//     sync NAME [--fetches N] [--max-messages N] [--max-file-bytes N] [--since YYYY-MM-DD]
//          [--now UNIX-SECONDS]           one name's run: {"ok", "line", "gmail", ...,
//                                         "peak_rss_kib", "run_rise_kib"}; the calendar part reads --now
//                                         as its clock
//     pause NAME on|off
//     connect-google VAULT [--since YYYY-MM-DD] PART...
//     connect-telegram VAULT --phone P --code C [--password W] PART...
//     connect-github VAULT --token T [PART...]
//     connect-notion VAULT | connect-slack VAULT
//     set-live NAME [--recent DAYS] [--remove] PART...
//     move NAME VAULT
//     disconnect NAME                     prints what to do when the sign-out failed
//     secret get|set|delete NAME [VALUE]
//     account [--service URL] [--origin ORIGIN] status|sign-up NAME EMAIL PASSWORD|
//             sign-in EMAIL PASSWORD|sign-out
// A failure prints "sync-driver: {sentence}" and ends with status 1.
#include "pemrik_sync/account/account.hpp"
#include "pemrik_sync/account_step.hpp"
#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/gcalendar.hpp"
#include "pemrik_sync/google_sync.hpp"
#include "pemrik_sync/settings_change.hpp"
#include "pemrik_sync/github_spotify_sync.hpp"
#include "pemrik_sync/live/mcp/sign_in.hpp"
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/syncer.hpp"
#include "pemrik_sync/telegram/install.hpp"

#include "pemrik_core/files.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace pemrik_sync;
using nlohmann::json;

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or 0 when it can't be read.
long memory_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return 0;
}

// Starts the process's peak resident set afresh from what it holds now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int failed(std::string_view sentence) {
  std::cerr << "sync-driver: " << sentence << "\n";
  return 1;
}

// A stop requested by SIGINT or SIGTERM, as the desktop's cancel would.
std::stop_source& interrupt() {
  static std::stop_source source;
  return source;
}

int account_command(const pemrik_secrets::SecretStore& store, std::vector<std::string> args) {
  std::string service(account::kDefaultService);
  std::string origin(account::kWebviewOrigin);
  while (args.size() >= 2 && (args[0] == "--service" || args[0] == "--origin")) {
    (args[0] == "--service" ? service : origin) = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return failed("account needs status, sign-up, sign-in or sign-out");
  auto client = account::Account::make(store, service, origin);
  if (!client) return failed(client.error().message());
  if (args[0] == "status" && args.size() == 1) {
    auto status = client->status();
    if (!status) return failed(status.error().message());
    std::cout << account::to_json(*status) << "\n";
    return 0;
  }
  std::optional<Result<account::User>> user;
  if (args[0] == "sign-up" && args.size() == 4) user = client->sign_up(args[1], args[2], args[3]);
  if (args[0] == "sign-in" && args.size() == 3) user = client->sign_in(args[1], args[2]);
  if (user) {
    if (!*user) return failed(user->error().message());
    std::cout << account::to_json(**user) << "\n";
    return 0;
  }
  if (args[0] == "sign-out" && args.size() == 1) {
    auto out = client->sign_out();
    if (!out) return failed(out.error().message());
    return 0;
  }
  return failed("unknown account command");
}

int run(std::vector<std::string> args) {
  std::string drive_folder;
  std::string endpoints_file;
  std::optional<int> sign_in_limit;
  while (args.size() >= 2 && args[0].starts_with("--")) {
    if (args[0] == "--drive") {
      drive_folder = args[1];
    } else if (args[0] == "--endpoints") {
      endpoints_file = args[1];
    } else if (args[0] == "--sign-in-limit") {
      sign_in_limit = std::stoi(args[1]);
    } else {
      break;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return failed("no command");
  const pemrik_secrets::Keychain keychain;
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "secret") {
    if (args.size() == 2 && args[0] == "get") {
      auto value = keychain.get(args[1]);
      if (!value) return failed(value.error().message());
      if (!*value) return failed("no secret " + args[1]);
      std::cout << **value << "\n";
      return 0;
    }
    Status done = fail(error::Service{"secret needs get NAME, set NAME VALUE or delete NAME"});
    if (args.size() == 3 && args[0] == "set") done = keychain.set(args[1], args[2]);
    if (args.size() == 2 && args[0] == "delete") done = keychain.remove(args[1]);
    if (!done) return failed(done.error().message());
    return 0;
  }
  if (command == "account") return account_command(keychain, args);

  if (drive_folder.empty()) return failed("--drive is needed");
  auto drive = pemrik_core::Drive::open(drive_folder);
  if (!drive) return failed(drive.error().message());
  auto endpoints = read_endpoints(endpoints_file);
  if (!endpoints) return failed(endpoints.error().message());
  Syncer syncer = Syncer::with_endpoints(*drive, keychain, std::move(*endpoints));
  if (sign_in_limit) syncer.with_sign_in_limit(std::chrono::seconds(*sign_in_limit));
  const auto stop = interrupt().get_token();

  if (command == "state-file" && args.size() == 1) {
    std::cout << state::state_file(*drive, args[0]).string() << "\n";
    return 0;
  }
  if (command == "sync" && !args.empty() && args.size() % 2 == 1) {
    SyncOptions options;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
      if (args[i] == "--fetches") {
        options.fetches = std::stoul(args[i + 1]);
      } else if (args[i] == "--max-file-bytes") {
        options.max_file_bytes = std::stoull(args[i + 1]);
      } else if (args[i] == "--now") {
        // The calendar part's clock, for the checks of how long a sync token lasts.
        const std::int64_t now = std::stoll(args[i + 1]);
        auto parts = services::google_parts();
        parts.calendar = [now](const services::GooglePart& part) {
          return gcalendar::sync_calendar_at(part, [now] { return now; });
        };
        services::install(std::move(parts));
      } else if (args[i] == "--max-messages") {
        options.max_messages = std::stoul(args[i + 1]);
      } else if (args[i] == "--since") {
        options.since = parse_day(args[i + 1]);
        if (!options.since) return failed("--since wants YYYY-MM-DD");
      } else {
        return failed("unknown sync option " + args[i]);
      }
    }
    // What the run itself adds to the memory held (its peak over what was held before it),
    // which counts no start-up of the program's, nor of a sanitizer's.
    const long before_kib = memory_kib("VmRSS:");
    reset_peak();
    const auto report = syncer.sync_account_with(
        args[0], options, [](const Progress& p) { std::cerr << p.json() << "\n"; }, stop);
    const auto outcome = step_outcome(args[0], report);
    json out;
    out["ok"] = outcome.ok;
    out["line"] = outcome.line;
    // What the Gmail part noted beside its counts.
    if (report && report->gmail && report->gmail->report()) {
      out["gmail"] = {{"info", report->gmail->report()->info}, {"warnings", report->gmail->report()->warnings}};
    }
    // The other parts' counts and notes, or the error that ended them.
    const auto part_json = [](const ServiceOutcome& outcome) {
      if (const auto* error = outcome.error()) return json{{"error", *error}};
      const auto& r = *outcome.report();
      return json{{"added", r.added},       {"updated", r.updated}, {"unchanged", r.unchanged},
                  {"warnings", r.warnings}, {"info", r.info}};
    };
    if (report && report->drive) out["drive"] = part_json(*report->drive);
    if (report) {
      for (const auto& named : report->others) out[named.name] = part_json(named.outcome);
    }
    // The most memory the run held at once, for the checks that large files are streamed.
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) out["peak_rss_kib"] = usage.ru_maxrss;
    if (const long peak = memory_kib("VmHWM:"); peak > 0 && before_kib > 0) out["run_rise_kib"] = peak - before_kib;
    std::cout << out.dump() << "\n";
    return 0;
  }
  if (command == "pause" && args.size() == 2 && (args[1] == "on" || args[1] == "off")) {
    auto done = syncer.set_paused(args[0], args[1] == "on");
    if (!done) return failed(done.error().message());
    return 0;
  }
  if (command == "connect-google" && !args.empty()) {
    const std::string vault = args[0];
    std::optional<std::chrono::year_month_day> since;
    std::vector<std::string> parts;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--since" && i + 1 < args.size()) {
        since = parse_day(args[++i]);
        if (!since) return failed("--since wants YYYY-MM-DD");
      } else {
        parts.push_back(args[i]);
      }
    }
    auto connected = syncer.connect_google(vault, parts, since, open_in_browser, stop);
    if (!connected) return failed(connected.error().message());
    std::cout << pemrik_core::config::to_json(*connected).dump() << "\n";
    return 0;
  }
  if (command == "connect-telegram" && !args.empty()) {
    const std::string vault = args[0];
    std::string phone, code;
    std::optional<std::string> password;
    std::vector<std::string> parts;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--phone" && i + 1 < args.size()) {
        phone = args[++i];
      } else if (args[i] == "--code" && i + 1 < args.size()) {
        code = args[++i];
      } else if (args[i] == "--password" && i + 1 < args.size()) {
        password = args[++i];
      } else {
        parts.push_back(args[i]);
      }
    }
    auto settings = read_settings(*drive);
    if (!settings) return failed(settings.error().message());
    auto app = telegram_app(*settings);
    if (!app) return failed(app.error().message());
    auto sign_in = services::telegram().start(*app, phone, stop);
    if (!sign_in) return failed(sign_in.error().message());
    auto step = (*sign_in)->code(code, stop);
    if (!step) return failed(step.error().message());
    if (step->password_wanted) {
      if (!password) return failed("the account wants its two-step password (--password)");
      step = (*sign_in)->password(*password, stop);
      if (!step) return failed(step.error().message());
    }
    auto connected = syncer.connect_telegram(vault, parts, std::nullopt, std::move(*sign_in));
    if (!connected) return failed(connected.error().message());
    std::cout << pemrik_core::config::to_json(*connected).dump() << "\n";
    return 0;
  }
  if (command == "connect-github" && args.size() >= 3 && args[1] == "--token") {
    const std::vector<std::string> parts(args.begin() + 3, args.end());
    auto connected = syncer.connect_github(args[0], parts, args[2], stop);
    if (!connected) return failed(connected.error().message());
    std::cout << pemrik_core::config::to_json(*connected).dump() << "\n";
    return 0;
  }
  if ((command == "connect-notion" || command == "connect-slack") && args.size() == 1) {
    auto connected = command == "connect-slack" ? syncer.connect_slack(args[0], open_in_browser, stop)
                                                : syncer.connect_notion(args[0], open_in_browser, stop);
    if (!connected) return failed(connected.error().message());
    std::cout << pemrik_core::config::to_json(*connected).dump() << "\n";
    return 0;
  }
  if (command == "set-live" && !args.empty()) {
    const std::string name = args[0];
    std::optional<std::uint32_t> recent;
    bool remove = false;
    std::vector<std::string> parts;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--recent" && i + 1 < args.size()) {
        recent = static_cast<std::uint32_t>(std::stoul(args[++i]));
      } else if (args[i] == "--remove") {
        remove = true;
      } else {
        parts.push_back(args[i]);
      }
    }
    auto updated = syncer.set_live(name, parts, recent, remove, stop);
    if (!updated) return failed(updated.error().message());
    std::cout << pemrik_core::config::to_json(*updated).dump() << "\n";
    return 0;
  }
  if (command == "move" && args.size() == 2) {
    auto done = syncer.move_vault(args[0], args[1]);
    if (!done) return failed(done.error().message());
    return 0;
  }
  if (command == "disconnect" && args.size() == 1) {
    std::string notice;
    auto done = syncer.disconnect(args[0], &notice);
    if (!done) return failed(done.error().message());
    if (!notice.empty()) std::cout << notice << "\n";
    return 0;
  }
  return failed("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // The stop is requested from a thread of its own, never from inside the signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int which = 0;
    sigwait(&signals, &which);
    interrupt().request_stop();
  }).detach();
  pemrik_sync::google_sync::install();
  telegram::install();
  pemrik_sync::github_spotify_sync::install();
  pemrik_sync::live::mcp::install();
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}
