// A Facebook export of about 1.5 GB, made here the way Meta writes one (1,000 Messenger
// conversations of 2,000 messages in two files each, a third of them with mis-encoded
// letters; 50,000 posts and 50,000 comments in files of 10,000; 5,000 attached clips of
// random bytes, which are copied and have no text to extract) and zipped with zip, imported
// into an empty drive and then imported again unchanged. Beside it in the same run, the
// sides taking turns in an order turned round every round: `unzip -q` of the same zip followed by `jq -c '.messages|length'` over
// every JSON file, and jq alone. Prints MB/s, files written, the first import's time as a
// ratio of unzip and jq together (goal: at most 2), the re-import's as a ratio of jq alone
// (goal: at most 1.0), and the peak memory of each import, measured in a child process of
// its own (goal: under 256 MB). The export, the drive and the unzipped copy are removed at
// the end unless PEMRIK_BENCH_KEEP is set.
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kConversations = 1000;
constexpr int kMessagesPerFile = 1000;
constexpr int kPostsPerFile = 10'000;
constexpr int kPostFiles = 5;
constexpr int kCommentFiles = 5;
constexpr int kClips = 5000;
constexpr std::size_t kClipBytes = 200 * 1024;
constexpr std::int64_t kStart = 1'420'070'400;  // 2015-01-01

fs::path work, zip_file, unzipped, drive_folder;
std::uint64_t export_bytes = 0;

struct Round {
  double first = 0, again = 0, unzip_jq = 0, jq = 0, first_peak = 0, again_peak = 0;
  std::uint64_t added = 0, written = 0;
};
Round measured;

// Stops the run, removing what it made.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  if (!work.empty() && !std::getenv("PEMRIK_BENCH_KEEP")) fs::remove_all(work);
  std::exit(1);
}

using bench_support::vocabulary;

// About `bytes` of words; with `mis_encoded`, some of them carry an "é" the way Meta
// stores it (each UTF-8 byte escaped as a character of its own).
std::string words(std::mt19937& random, std::size_t bytes, bool mis_encoded) {
  std::string out;
  while (out.size() < bytes) {
    if (!out.empty()) out += ' ';
    out += vocabulary()[random() % vocabulary().size()];
    if (mis_encoded && random() % 6 == 0) out += "\\u00c3\\u00a9";
  }
  return out;
}

void write_file(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  export_bytes += text.size();
}

std::string clip_address(int n) {
  return n % 2 == 0 ? fmt::format("your_facebook_activity/messages/inbox/friend_{}/videos/clip_{}.webm", n / 5 % kConversations, n)
                    : fmt::format("your_facebook_activity/posts/media/album_{}/clip_{}.webm", n % 50, n);
}

void make_export() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-facebook-XXXXXX").string();
  work = mkdtemp(name.data());
  const fs::path exported = work / "export";
  zip_file = work / "facebook.zip";
  unzipped = work / "unzipped";
  drive_folder = work / "drive";
  std::mt19937 random(42);
  std::mt19937_64 bytes_random(9);

  write_file(exported / "personal_information/profile_information/profile_information.json",
             R"({"profile_v2": {"name": {"full_name": "Ann Bench"}, "emails": {"emails": ["ann@bench.example"]}}})");

  // Clips: the even ones belong to messages, the odd ones to posts.
  std::string bytes(kClipBytes, '\0');
  for (int n = 0; n < kClips; ++n) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const auto value = bytes_random();
      std::memcpy(bytes.data() + i, &value, 8);
    }
    write_file(exported / clip_address(n), bytes);
  }

  for (int c = 0; c < kConversations; ++c) {
    const bool mis_encoded = c % 3 == 0;
    const auto friend_name = fmt::format("Friend {}", c);
    for (int file = 0; file < 2; ++file) {
      std::string text = fmt::format(
          R"({{"participants": [{{"name": "{}"}}, {{"name": "Ann Bench"}}], "title": "{}", "is_still_participant": true, "thread_path": "inbox/friend_{}", "magic_words": [], "messages": [)",
          friend_name, friend_name, c);
      for (int m = 0; m < kMessagesPerFile; ++m) {
        const int index = (1 - file) * kMessagesPerFile + (kMessagesPerFile - 1 - m);  // newest first, as Meta writes
        const std::int64_t ms = (kStart + c * 86'400 + index * 97) * 1000 + m % 1000;
        if (m > 0) text += ", ";
        text += fmt::format(R"({{"sender_name": "{}", "timestamp_ms": {}, "content": "{}", "is_geoblocked_for_viewer": false)",
                            index % 2 ? friend_name : "Ann Bench", ms, words(random, 120 + random() % 120, mis_encoded));
        // Two or three clips in each conversation, in its newer file.
        if (file == 0 && m < 5 && (c * 5 + m) % 2 == 0 && c * 5 + m < kClips)
          text += fmt::format(R"(, "videos": [{{"uri": "{}", "creation_timestamp": {}}}])", clip_address(c * 5 + m), ms / 1000);
        if (m % 7 == 0) text += R"(, "reactions": [{"reaction": "\u00e2\u009d\u00a4", "actor": "Ann Bench"}])";
        text += "}";
      }
      text += "]}";
      write_file(exported / fmt::format("your_facebook_activity/messages/inbox/friend_{}/message_{}.json", c, file + 1), text);
    }
  }

  int clip = 1;
  for (int f = 0; f < kPostFiles; ++f) {
    std::string text = R"({"status_updates": [)";
    for (int p = 0; p < kPostsPerFile; ++p) {
      const int number = f * kPostsPerFile + p;
      const std::int64_t at = kStart + number * 6'000;
      if (p > 0) text += ", ";
      text += fmt::format(R"({{"timestamp": {}, "data": [{{"post": "{}"}}, {{"update_timestamp": {}}}], "title": "Ann Bench updated her status.")",
                          at, words(random, 150 + random() % 150, number % 3 == 0), at);
      if (p % 20 == 0 && clip < kClips) {
        text += fmt::format(R"(, "attachments": [{{"data": [{{"media": {{"uri": "{}", "creation_timestamp": {}, "title": "", "description": "Clip {}"}}}}]}}])",
                            clip_address(clip), at, clip);
        clip += 2;
      }
      text += "}";
    }
    text += "]}";
    write_file(exported / fmt::format("your_facebook_activity/posts/your_posts__check_ins__photos_and_videos_{}.json", f + 1), text);
  }
  for (int f = 0; f < kCommentFiles; ++f) {
    std::string text = R"({"comments_v2": [)";
    for (int p = 0; p < kPostsPerFile; ++p) {
      const int number = f * kPostsPerFile + p;
      const std::int64_t at = kStart + number * 6'000 + 300;
      if (p > 0) text += ", ";
      text += fmt::format(R"({{"timestamp": {}, "data": [{{"comment": {{"timestamp": {}, "comment": "{}", "author": "Ann Bench"}}}}], "title": "Ann Bench commented on a post."}})",
                          at, at, words(random, 100 + random() % 100, number % 3 == 0));
    }
    text += "]}";
    write_file(exported / fmt::format("your_facebook_activity/comments_and_reactions/comments_{}.json", f + 1), text);
  }

  const auto zipped = fmt::format("cd '{}' && zip -q -r -n .webm '{}' .", exported.string(), zip_file.string());
  if (std::system(zipped.c_str()) != 0) fail("zip failed");
  fs::remove_all(exported);
  std::printf("export: %d conversations of %d messages, %d posts, %d comments, %d clips: %.0f MB, zipped %.0f MB\n",
              kConversations, 2 * kMessagesPerFile, kPostFiles * kPostsPerFile, kCommentFiles * kPostsPerFile, kClips,
              static_cast<double>(export_bytes) / 1e6, static_cast<double>(fs::file_size(zip_file)) / 1e6);
}

struct Child {
  double seconds = 0;
  double peak_megabytes = 0;
  nlohmann::json report;
};

// Imports the zip into the drive in a child of a fresh image of this program: its time, its
// peak resident memory and its report.
Child import_in_child() {
  const auto report_file = work / "report.json";
  const auto run = bench_support::run_self({"--child-import", drive_folder.string(), zip_file.string(), report_file.string()});
  if (run.status != 0) fail("the import failed");
  Child out;
  out.seconds = run.seconds;
  out.peak_megabytes = run.peak_megabytes;
  std::ifstream in(report_file);
  out.report = nlohmann::json::parse(in);
  return out;
}

bool run_child(int argc, char** argv) {
  if (argc < 5 || std::string_view(argv[1]) != "--child-import") return false;
  auto drive = pemrik_core::Drive::open(fs::path(argv[2]));
  if (!drive) drive = pemrik_core::Drive::init(fs::path(argv[2]));
  if (!drive) std::exit(1);
  auto report = pemrik_core::connectors::import(*drive, "facebook", fs::path(argv[3]), {"personal", std::nullopt});
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(1);
  }
  std::ofstream(argv[4]) << report->json();
  std::exit(0);
}

double timed_shell(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void first_and_again(benchmark::State& state) {
  const auto jq = fmt::format("find '{}' -name '*.json' -print0 | xargs -0 jq -c '.messages|length' > /dev/null",
                              unzipped.string());
  const auto unzip = fmt::format("unzip -q '{}' -d '{}'", zip_file.string(), unzipped.string());
  Round total;
  int round = 0;
  for (auto _ : state) {
    const auto peers = [&] {
      fs::remove_all(unzipped);
      const double unzip_seconds = timed_shell(unzip);
      total.unzip_jq += unzip_seconds + timed_shell(jq);
      total.jq += timed_shell(jq);
    };
    if (round % 2 == 1) peers();
    fs::remove_all(drive_folder);
    const auto first = import_in_child();
    total.first += first.seconds;
    total.first_peak = std::max(total.first_peak, first.peak_megabytes);
    total.added = first.report.value("added", 0u);
    total.written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(drive_folder))
      if (entry.is_regular_file()) ++total.written;
    const auto again = import_in_child();
    if (again.report.value("added", 1u) + again.report.value("updated", 1u) != 0) {
      state.SkipWithError("the second import was not unchanged");
      return;
    }
    total.again += again.seconds;
    total.again_peak = std::max(total.again_peak, again.peak_megabytes);
    if (round++ % 2 == 0) peers();
  }
  const auto n = static_cast<double>(state.iterations());
  measured = {total.first / n, total.again / n, total.unzip_jq / n, total.jq / n, total.first_peak, total.again_peak,
              total.added, total.written};
  state.counters["first_s"] = measured.first;
  state.counters["again_s"] = measured.again;
  state.counters["unzip_jq_s"] = measured.unzip_jq;
  state.counters["jq_s"] = measured.jq;
}

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  if (std::system("command -v jq >/dev/null && command -v unzip >/dev/null && command -v zip >/dev/null") != 0) {
    std::fprintf(stderr, "zip, unzip and jq are needed to compare with\n");
    return 1;
  }
  make_export();
  benchmark::RegisterBenchmark("facebook first import and unchanged re-import, beside unzip and jq", first_and_again)
      ->Iterations(2)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double zipped_mb = static_cast<double>(fs::file_size(zip_file)) / 1e6;
  const double export_mb = static_cast<double>(export_bytes) / 1e6;
  std::printf("first import: %.1f s, %.0f MB/s of the export (%.0f MB/s of the zip), %llu documents added, %llu files "
              "written in all, peak %.0f MB (goal: under 256 MB)\n",
              measured.first, export_mb / measured.first, zipped_mb / measured.first,
              static_cast<unsigned long long>(measured.added), static_cast<unsigned long long>(measured.written),
              measured.first_peak);
  std::printf("unzip -q then jq: %.1f s; the first import takes %.2f times as long (goal: at most 2)\n", measured.unzip_jq,
              measured.first / measured.unzip_jq);
  std::printf("unchanged re-import: %.1f s, %.0f MB/s, peak %.0f MB; jq alone %.1f s: %.2f times jq's time (goal: at most 1.0)\n",
              measured.again, export_mb / measured.again, measured.again_peak, measured.jq, measured.again / measured.jq);
  if (std::getenv("PEMRIK_BENCH_KEEP")) {
    std::printf("kept the export, the unzipped copy and the drive in %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return 0;
}
