// The Telegram sync beside the Telegram Desktop export import of the same chats: one chat of
// 100,000 messages over one year and 3,000 chats of 10 messages, synced through the scripted
// TDLib by the real pemrik-td into a fresh drive, and imported from the same chats written as
// an export's result.json (what pemrik-import --connector telegram runs) into another fresh
// drive. Each side runs in a child of its own, which times its work and reads its bytes
// written from /proc/self/io; the sides take turns over three rounds. Prints the sync's median
// time and its bytes written as ratios of the import's (the goals: within 2 and 3 times).
// PEMRIK_BENCH_SMALL=1 makes 1 chat of 2,000 messages and 60 chats of 10 for a trial run.
#include "support.hpp"

#include "pemrik_sync/services.hpp"
#include "pemrik_sync/telegram/client.hpp"
#include "pemrik_sync/telegram/sign_in.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const bool kSmall = std::getenv("PEMRIK_BENCH_SMALL") != nullptr;
const int kLongChat = kSmall ? 2'000 : 100'000;
const int kShortChats = kSmall ? 60 : 3'000;
constexpr int kShortLength = 10;
constexpr int kRounds = 3;
constexpr std::int64_t kYearStart = 1'704'067'200;  // 2024-01-01 UTC
constexpr std::int64_t kYear = 366 * 86'400;

struct Io {
  std::uint64_t wchar = 0, write_bytes = 0;
};

Io own_io() {
  Io io;
  std::ifstream in("/proc/self/io");
  for (std::string key; in >> key;) {
    std::uint64_t value = 0;
    in >> value;
    if (key == "wchar:") io.wchar = value;
    if (key == "write_bytes:") io.write_bytes = value;
  }
  return io;
}

// One message's text: a few words of the shared vocabulary.
std::string words(int id) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  for (int w = 0, n = 3 + id % 9; w < n; ++w) out += (w ? " " : "") + vocabulary[(id * 31 + w * 7) % vocabulary.size()];
  return out;
}

// Prints the seconds and bytes written since the start, as the parent reads them.
void print_measure(const Io& before, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = own_io();
  std::printf("%f %llu %llu\n", seconds, static_cast<unsigned long long>(after.wchar - before.wchar),
              static_cast<unsigned long long>(after.write_bytes - before.write_bytes));
}

struct Chat {
  std::int64_t id;
  std::string name;
  int count;
  std::int64_t step;
};

std::vector<Chat> chats() {
  std::vector<Chat> out{{1000, "Long chat", kLongChat, kYear / kLongChat}};
  for (int i = 0; i < kShortChats; ++i) out.push_back({2000 + i, fmt::format("Friend {}", i), kShortLength, 86'400});
  return out;
}

// The scripted account of the fake TDLib, and the same chats as an export.
void make_inputs(const fs::path& work) {
  json script = {{"code", "12345"}, {"me", {{"id", 1}, {"first_name", "Bench"}, {"username", "bench"}}}};
  json users = json::array(), listed = json::array(), exported = json::array();
  for (const auto& chat : chats()) {
    users.push_back({{"id", chat.id}, {"first_name", chat.name}});
    json messages = json::array(), export_messages = json::array();
    for (int i = 1; i <= chat.count; ++i) {
      const auto date = kYearStart + (i - 1) * chat.step;
      messages.push_back({{"id", i}, {"date", date}, {"text", words(i)}});
      export_messages.push_back({{"id", i}, {"type", "message"}, {"date_unixtime", std::to_string(date)},
                                 {"from", chat.name}, {"text", words(i)}});
    }
    listed.push_back({{"chat_id", chat.id}, {"kind", "private"}, {"user_id", chat.id}, {"title", chat.name},
                      {"sender", chat.id}, {"messages", messages}});
    exported.push_back({{"name", chat.name}, {"type", "personal_chat"}, {"id", chat.id}, {"messages", export_messages}});
  }
  script["users"] = users;
  script["chats"] = listed;
  std::ofstream(work / "script.json") << script.dump();
  fs::create_directories(work / "export");
  std::ofstream(work / "export" / "result.json")
      << json{{"personal_information", {{"user_id", 1}, {"username", "bench"}, {"first_name", "Bench"}}},
              {"chats", {{"list", exported}}}}
             .dump();
}

int child_sync(const fs::path& drive_folder, const fs::path& work) {
  ::setenv("PEMRIK_TDJSON", PEMRIK_FAKE_TDJSON, 1);
  ::setenv("PEMRIK_FAKE_TD", (work / "script.json").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  ::unsetenv("PEMRIK_FAKE_TD_LOG");
  auto drive = pemrik_core::Drive::init(drive_folder);
  if (!drive) return 2;
  const pemrik_core::config::TelegramApp app{1, std::string(32, 'a')};
  auto sign_in = pemrik_sync::telegram::client::SignIn::start(app, "+15550100100", {});
  if (!sign_in || !(*sign_in)->code("12345", {})) return 3;
  auto finished = (*sign_in)->finish();
  if (!finished) return 3;
  const auto before = own_io();
  const auto start = std::chrono::steady_clock::now();
  auto telegram = pemrik_sync::telegram::client::Telegram::open(app, finished->second, {});
  if (!telegram || !(*telegram)->check()) return 4;
  const pemrik_sync::ProgressSink none;
  auto results = (*telegram)->sync(pemrik_sync::services::TelegramSync{std::nullopt, *drive, "personal", "bench",
                                                                        {"chats"}, std::nullopt, none});
  if (!results) {
    std::fprintf(stderr, "%s\n", results.error().message().c_str());
    return 5;
  }
  print_measure(before, start);
  return 0;
}

int child_import(const fs::path& drive_folder, const fs::path& work) {
  auto drive = pemrik_core::Drive::init(drive_folder);
  if (!drive) return 2;
  const auto before = own_io();
  const auto start = std::chrono::steady_clock::now();
  auto report = pemrik_core::connectors::import(*drive, "telegram", (work / "export").string(), {"personal", "bench"});
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    return 5;
  }
  print_measure(before, start);
  return 0;
}

struct Run {
  double seconds = 0;
  double wchar = 0, write_bytes = 0;
};

Run measured(const std::string& mode, const fs::path& drive, const fs::path& work) {
  fs::remove_all(drive);
  fs::remove_all(work / "data");
  const auto run = bench_support::run_child_process(
      {fs::read_symlink("/proc/self/exe").string(), mode, drive.string(), work.string()}, bench_support::ChildOutput::Kept);
  Run out;
  std::istringstream line(run.output);
  if (run.status != 0 || !(line >> out.seconds >> out.wchar >> out.write_bytes)) {
    std::fprintf(stderr, "%s failed (%d)\n", mode.c_str(), run.status);
    std::exit(1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child-sync") return child_sync(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--child-import") return child_import(argv[2], argv[3]);
  std::string pattern = (fs::temp_directory_path() / "pemrik-bench-telegram-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;
  make_inputs(work);
  std::vector<double> sync_seconds, import_seconds;
  Run sync_bytes, import_bytes;
  for (int round = 0; round < kRounds; ++round) {
    // The sides take turns, the first side changing each round.
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        sync_bytes = measured("--child-sync", work / "sync-drive", work);
        sync_seconds.push_back(sync_bytes.seconds);
      } else {
        import_bytes = measured("--child-import", work / "import-drive", work);
        import_seconds.push_back(import_bytes.seconds);
      }
    }
  }
  const double sync_time = bench_support::median(sync_seconds), import_time = bench_support::median(import_seconds);
  std::printf("%d chats, %d messages; medians of %d rounds: sync %.3f s, export import %.3f s: %.2f times its time "
              "(goal: at most 2)\n",
              1 + kShortChats, kLongChat + kShortChats * kShortLength, kRounds, sync_time, import_time,
              sync_time / import_time);
  const bool stored = sync_bytes.write_bytes > 0 && import_bytes.write_bytes > 0;
  const double ours = stored ? sync_bytes.write_bytes : sync_bytes.wchar;
  const double theirs = stored ? import_bytes.write_bytes : import_bytes.wchar;
  std::printf("bytes written (%s): sync %.1f MB, export import %.1f MB: %.2f times its bytes (goal: at most 3)\n",
              stored ? "write_bytes" : "wchar", ours / 1e6, theirs / 1e6, ours / theirs);
  fs::remove_all(work);
  return 0;
}
