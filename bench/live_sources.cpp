// The live Gmail and Google Drive folders beside curl, in one run, sides interleaved: the
// Google fake (the sync tests' fake-google-api.mjs) holds every answer back 50 ms, as a far
// service would. Each round times one live operation on a fresh mount (its caches empty, the
// access token already had), then `curl --parallel --parallel-max 10` over exactly the
// requests that operation sent, taken from the fake's log (in the rounds where curl runs
// first, the requests of the round before: each round sends the same). The order is turned
// round every round; each case prints the medians with their quartiles. Cases: a Gmail month of 500
// messages, a Gmail search with a limit of 50, a Drive folder of 500 files, and a Drive search
// with a limit of 50 whose hits are all read (four at a time, so it is not held to curl's ten).
// `--small` runs a tenth for a check.
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_sync/live/google/drive.hpp"
#include "pemrik_sync/live/google/gmail.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "pemrik_core/drive.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
namespace google = pemrik_sync::live::google;

namespace {

constexpr int kRounds = 5;
constexpr int kDelayMs = 50;

fs::path work;
pid_t fake = -1;
int port = 0;

struct CleanUp {
  ~CleanUp() {
    if (fake > 0) {
      ::kill(fake, SIGTERM);
      ::waitpid(fake, nullptr, 0);
    }
    std::error_code ignored;
    if (!work.empty()) fs::remove_all(work, ignored);
  }
} clean_up;

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "failed: %s\n", why.c_str());
  std::exit(1);
}

std::string base() { return "http://127.0.0.1:" + std::to_string(port); }

// Starts the fake on the scenario and reads the port it prints.
void start_fake(const fs::path& scenario) {
  int out[2];
  if (::pipe(out) != 0) stop("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = std::string(PEMRIK_SOURCE_DIR) + "/libs/pemrik-sync/tests/js/fake-google-api.mjs";
  std::string file = scenario.string();
  char node[] = "node";
  char* argv[] = {node, script.data(), file.data(), nullptr};
  if (::posix_spawnp(&fake, "node", &actions, nullptr, argv, environ) != 0) stop("node couldn't start");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const auto parsed = json::parse(line, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("port")) stop("the Google fake didn't start");
  port = parsed["port"].get<int>();
}

std::string curl_out(const std::vector<std::string>& args) {
  std::fflush(stdout);  // the child would write our buffered lines again
  std::vector<std::string> command{"curl", "-sf"};
  command.insert(command.end(), args.begin(), args.end());
  const auto run = bench_support::run_child_process(command, bench_support::ChildOutput::Kept);
  if (run.status != 0) stop("curl " + args.back());
  return run.output;
}

void control(const json& order) {
  const fs::path file = work / "order.json";
  std::ofstream(file) << order.dump();
  (void)curl_out({"-XPOST", "--data-binary", "@" + file.string(), base() + "/_control"});
}

std::string encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The API requests of the fake's log as a curl config: each address to /dev/null.
std::size_t write_curl_config(const fs::path& config) {
  const auto log = json::parse(curl_out({base() + "/_control/log"}));
  std::ofstream out(config);
  out << "header = \"Authorization: Bearer fake-access-1\"\n";
  std::size_t count = 0;
  for (const auto& entry : log) {
    const std::string path = entry.value("path", "");
    if (entry.value("method", "") != "GET" || !(path.starts_with("/drive/") || path.starts_with("/gmail/"))) continue;
    std::string address = base() + path;
    char joint = '?';
    for (const auto& [name, value] : entry["query"].items()) {
      for (const auto& one : value.is_array() ? value : json::array({value})) {
        if (!one.is_string()) continue;
        address += joint + encoded(name) + "=" + encoded(one.get<std::string>());
        joint = '&';
      }
    }
    out << "url = \"" << address << "\"\noutput = \"/dev/null\"\n";
    ++count;
  }
  return count;
}

struct Case {
  std::string name;
  std::function<bool()> run;  // on a fresh mount; false when the answer is wrong
};

// Milliseconds since 1970 of a day of March 2024 at noon, UTC.
std::string march_millis(int day) {
  return std::to_string((1709251200LL + (day - 1) * 86400LL + 43200LL) * 1000);
}

double seconds_of(const std::function<void()>& work_to_time) {
  const auto start = std::chrono::steady_clock::now();
  work_to_time();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc > 1 && std::string(argv[1]) == "--small";
  const int files = small ? 50 : 500;
  const std::uint64_t limit = small ? 5 : 50;
  if (std::system("command -v curl >/dev/null && command -v node >/dev/null") != 0) stop("curl and node are needed");
  work = fs::temp_directory_path() / ("pemrik-bench-live-" + std::to_string(::getpid()));
  fs::create_directories(work);

  json listed = json::array();
  listed.push_back({{"id", "bench"}, {"name", "Bench"}, {"mimeType", "application/vnd.google-apps.folder"},
                    {"parents", {"root-folder"}}});
  for (int i = 0; i < files; ++i) {
    listed.push_back({{"id", "f" + std::to_string(i)},
                      {"name", "note " + std::to_string(i) + ".txt"},
                      {"mimeType", "text/plain"},
                      {"parents", {"bench"}},
                      {"modifiedTime", "2024-03-01T10:00:00.000Z"},
                      {"text", "A note about the needle, number " + std::to_string(i) + ".\n"}});
  }
  json messages = json::array();
  for (int i = 0; i < files; ++i) {
    const std::string id = fmt::format("{:016x}", 0x18e0000000000000ULL + static_cast<unsigned>(i));
    const std::string text = "From: Bob Sender <bob@example.com>\r\nTo: bench@example.com\r\nSubject: Needle " +
                             std::to_string(i) + "\r\nMessage-ID: <" + id + "@example.com>\r\nMIME-Version: 1.0\r\n" +
                             "Content-Type: text/plain; charset=utf-8\r\n\r\nA note about the needle.\r\n";
    messages.push_back({{"id", id}, {"internalDate", march_millis(1 + i % 28)}, {"labelIds", {"INBOX"}}, {"text", text}});
  }
  const json labels = json::array({{{"id", "INBOX"}, {"name", "INBOX"}, {"type", "system"}}});
  std::ofstream(work / "scenario.json")
      << json{{"delay_ms", kDelayMs}, {"labels", labels}, {"messages", messages}, {"drive", {{"files", listed}}}}.dump();
  auto drive = pemrik_core::Drive::create(work / "drive");
  if (!drive) stop(drive.error().message());
  start_fake(work / "scenario.json");

  auto endpoints = pemrik_sync::Endpoints::defaults();
  endpoints.drive_api = base();
  endpoints.gmail_api = base();
  endpoints.google_token = base() + "/token";
  auto secrets = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  if (!secrets->set("google:bench@example.com", "refresh-1")) stop("no secret store");
  // One account for every round, so its access token is had once.
  const auto account = std::make_shared<const google::Account>(
      endpoints, pemrik_core::config::GoogleApp{"bench", "bench"}, "bench@example.com", secrets);
  if (!account->google() || !(*account->google())->token(false)) stop("no access token");
  const auto mount = [&] { return google::GoogleDrive(std::make_shared<google::DriveInner>(account)); };
  const auto mailbox = [&] { return google::Gmail(std::make_shared<google::GmailInner>(*drive, "personal", account)); };
  const pemrik_core::live::Terms needle{pemrik_core::live::Terms::Form::All, {"needle"}};

  const std::vector<Case> cases = {
      {"Gmail month of " + std::to_string(files),
       [&] {
         auto entries = mailbox().list({"2024", "03"});
         return entries && entries->size() >= static_cast<std::size_t>(files);
       }},
      {"Gmail search, limit " + std::to_string(limit),
       [&] {
         auto hits = mailbox().search(pemrik_core::live::LiveQuery{needle, {}, limit});
         return hits && hits->size() == limit;
       }},
      {"Drive folder of " + std::to_string(files),
       [&] {
         auto entries = mount().list({"Bench"});
         return entries && entries->size() == static_cast<std::size_t>(files);
       }},
      {"Drive search, limit " + std::to_string(limit),
       [&] {
         auto hits = mount().search(pemrik_core::live::LiveQuery{needle, {}, limit});
         if (!hits || hits->size() != limit) return false;
         for (const auto& hit : *hits)
           if (!hit.text || hit.text->find("needle") == std::string::npos) return false;
         return true;
       }},
  };

  std::printf("Google fake answering after %d ms; %d rounds, sides interleaved; %s\n", kDelayMs, kRounds,
              bench_rounds::load_now().c_str());
  for (const auto& c : cases) {
    std::vector<double> ours, peer;
    std::size_t requests = 0;
    const auto ours_once = [&] {
      control({{"clear_log", true}});
      bool right = false;
      ours.push_back(seconds_of([&] { right = c.run(); }));
      if (!right) stop(c.name + " answered wrongly");
      requests = write_curl_config(work / "curl.config");
    };
    const auto curl_once = [&] {
      std::fflush(stdout);
      peer.push_back(seconds_of([&] {
        const auto run = bench_support::run_child_process(
            {"curl", "-sf", "--no-progress-meter", "--parallel", "--parallel-max", "10", "-K", (work / "curl.config").string()},
            bench_support::ChildOutput::Quiet);
        if (run.status != 0) stop("curl over the same requests");
      }));
    };
    for (int round = 0; round < kRounds; ++round) bench_rounds::in_turn(round, ours_once, curl_once);
    const auto a = bench_rounds::quartiles(ours), b = bench_rounds::quartiles(peer);
    std::printf("%-26s %4zu requests  ours %6.3f s (%.3f-%.3f)  curl %6.3f s (%.3f-%.3f)  ours over curl %.2f\n",
                c.name.c_str(), requests, a.median, a.low, a.high, b.median, b.low, b.high,
                b.median > 0 ? a.median / b.median : 0.0);
  }
  return 0;
}
