// A Google Takeout of about 1.1 GB in two parts, as Takeout lays it out: a Gmail mailbox of
// 20,000 messages (100 MB), Drive files from a few KB to 300 MB (videos, disk images and
// photos stored, each photo and file with its -info.json sidecar, notes deflated), 200,000
// Chrome visits and the 100,000-event calendar of the calendar benchmark. The folder of both
// parts is imported by the pemrik-import process a user's import runs as, into a drive it
// makes afresh, and then again into the same drive, beside `unzip -q` of both parts into a
// fresh folder; the sides take turns in one run, each in a child process of its own, each
// round's order turned by one side. PEMRIK_BENCH_PEER names another pemrik-import (an
// earlier build, say) that takes its turn as a third side over the same inputs. Prints each
// side's median time and peak memory and Pemrik's time over unzip's (the goals: the import
// at most 1.5 of unzip's time, the re-import at most 1.0, peak memory under 300 MB plus the
// largest file held whole). The inputs are made in a temporary folder removed at the end;
// with PEMRIK_BENCH_KEEP set they stay.
#include "calendar_file.hpp"
#include "mail_file.hpp"
#include "support.hpp"

#include "pemrik_core/ingest/google_drive.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench_support::median;

int from_environment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : otherwise;
}
// PEMRIK_BENCH_SCALE divides every size and count, for a trial run; PEMRIK_BENCH_ROUNDS sets the rounds.
const int kScale = std::max(1, from_environment("PEMRIK_BENCH_SCALE", 1));
const int kRounds = from_environment("PEMRIK_BENCH_ROUNDS", 3);
// PEMRIK_BENCH_MESSAGES sets the mailbox's messages (0 leaves Gmail out).
const int kMessages = from_environment("PEMRIK_BENCH_MESSAGES", 20'000);
// PEMRIK_BENCH_PEER: the pemrik-import measured beside this build's, when set.
const char* const kPeer = std::getenv("PEMRIK_BENCH_PEER");
constexpr std::uint64_t kMB = 1024 * 1024;

fs::path work, parts, drive_folder, unzipped;
std::uint64_t largest_whole = 0;  // the largest file the import reads whole rather than streams

std::map<std::string, bench_support::SideRuns> sides;

// One part being made: files written under its staging folder, then zipped.
struct Part {
  fs::path staging;
  std::vector<std::pair<std::string, bool>> members;  // name inside the zip, stored rather than deflated

  void add(const std::string& name, const std::string& bytes, bool stored = false) {
    const auto file = staging / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    members.emplace_back(name, stored);
  }
  // A file of random bytes (as a video or a photo is to a compressor), written a block at a time.
  void add_random(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    const auto file = staging / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint64_t> block(kMB / 8);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t written = 0; written < size;) {
      for (auto& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      const auto n = std::min<std::uint64_t>(kMB, size - written);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
    }
    members.emplace_back(name, true);
  }
  // A Drive file's sidecar, as Takeout writes it beside the file.
  void add_sidecar(const std::string& name, int day) {
    const auto slash = name.rfind('/');
    add(name + "-info.json",
        fmt::format("{{\"title\": \"{}\", \"created\": \"2019-01-01T00:00:00.000Z\", "
                    "\"content_last_modified\": \"2023-{:02}-{:02}T10:20:30.000Z\", \"size\": \"1\"}}",
                    name.substr(slash + 1), 1 + day % 12, 1 + day % 28));
  }
  bool zip_to(const fs::path& target) const {
    int error = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, stored] : members) {
      zip_source_t* source = zip_source_file(archive, (staging / name).c_str(), 0, -1);
      const auto index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0) {
        if (source) zip_source_free(source);
        zip_discard(archive);
        return false;
      }
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    return zip_close(archive) == 0;
  }
};

std::string chrome_history(int visits) {
  const auto& vocabulary = bench_support::vocabulary();
  std::mt19937 random(5);
  std::string out = "{\n    \"Browser History\": [\n";
  for (int i = 0; i < visits; ++i) {
    const auto& site = vocabulary[random() % 400];
    out += fmt::format(
        "        {{\n            \"favicon_url\": \"https://www.{0}.example/favicon.ico\",\n"
        "            \"page_transition\": \"LINK\",\n            \"title\": \"{1} {2} - {0}\",\n"
        "            \"url\": \"https://www.{0}.example/{1}/{3}\",\n"
        "            \"client_id\": \"bmVuY2hjbGllbnQ{4}\",\n            \"time_usec\": {5}\n        }}{6}\n",
        site, vocabulary[random() % vocabulary.size()], vocabulary[random() % vocabulary.size()], random() % 100000,
        random() % 4, 1546300800000000ll + static_cast<long long>(i) * 157680000ll + random() % 1000000,
        i + 1 < visits ? "," : "");
  }
  return out + "    ]\n}\n";
}

std::string note(std::mt19937& random) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  while (out.size() < 6000 + random() % 6000) {
    out += vocabulary[random() % vocabulary.size()];
    out += out.size() % 80 < 8 ? '\n' : ' ';
  }
  return out + "\n";
}

bool make_inputs() {
  std::string name = (fs::temp_directory_path() / "pemrik-bench-takeout-XXXXXX").string();
  work = mkdtemp(name.data());
  parts = work / "parts";
  drive_folder = work / "drive";
  unzipped = work / "unzipped";
  fs::create_directories(parts);
  const std::string stamp = "takeout-20241201T000000Z";
  std::mt19937 random(3);
  std::uint64_t total = 0;
  Part one{work / "staging-1", {}};
  one.add("Takeout/archive_browser.html", "<html><body>Takeout</body></html>\n");
  if (kMessages > 0) {
    const auto mailbox = one.staging / "Takeout/Mail/All mail Including Spam and Trash.mbox";
    fs::create_directories(mailbox.parent_path());
    std::ofstream out(mailbox, std::ios::binary);
    std::mt19937 messages(42);
    for (int number = 0; number < kMessages / kScale; ++number)
      out << bench_mail::kEnvelope << bench_mail::message(messages, number) << '\n';
    one.members.emplace_back("Takeout/Mail/All mail Including Spam and Trash.mbox", false);
  }
  one.add_random("Takeout/Drive/Videos/holiday.mp4", 300 * kMB / kScale, 1);
  one.add_sidecar("Takeout/Drive/Videos/holiday.mp4", 1);
  for (int i = 0; i < 1000 / kScale; ++i) {
    const auto file = fmt::format("Takeout/Drive/Documents/Notes {}/note-{:04}.txt", i / 100, i);
    one.add(file, note(random));
    one.add_sidecar(file, i);
  }
  one.add("Takeout/Chrome/History.json", chrome_history(200'000 / kScale));
  const auto calendar = one.staging / "Takeout/Calendar/Bench.ics";
  fs::create_directories(calendar.parent_path());
  bench_calendar::write(calendar, 100'000 / kScale);
  one.members.emplace_back("Takeout/Calendar/Bench.ics", false);
  largest_whole = fs::file_size(calendar);
  Part two{work / "staging-2", {}};
  const std::pair<const char*, std::uint64_t> disks[] = {{"disk-1.img", 200 * kMB}, {"disk-2.img", 120 * kMB}};
  for (const auto& [disk, size] : disks) {
    const auto file = std::string("Takeout/Drive/Backups/") + disk;
    two.add_random(file, size / kScale, size);
    two.add_sidecar(file, 2);
    if (size / kScale <= pemrik_core::ingest::google_drive::kStreamAbove)
      largest_whole = std::max<std::uint64_t>(largest_whole, size / kScale);
  }
  for (int i = 0; i < 500 / kScale; ++i) {
    const auto file = fmt::format("Takeout/Drive/Photos/{}/IMG_{:04}.jpg", 2016 + i / 100, i);
    two.add_random(file, 512 * 1024, 100 + static_cast<std::uint64_t>(i));
    two.add_sidecar(file, i);
  }
  for (const auto* part : {&one, &two})
    for (const auto& [member, stored] : part->members) total += fs::file_size(part->staging / member);
  if (!one.zip_to(parts / (stamp + "-001.zip")) || !two.zip_to(parts / (stamp + "-002.zip"))) return false;
  fs::remove_all(one.staging);
  fs::remove_all(two.staging);
  std::printf("takeout: %.0f MB in its files, parts of %.0f MB and %.0f MB\n", static_cast<double>(total) / 1e6,
              static_cast<double>(fs::file_size(parts / (stamp + "-001.zip"))) / 1e6,
              static_cast<double>(fs::file_size(parts / (stamp + "-002.zip"))) / 1e6);
  return true;
}

// The machine's load averages over 1, 5 and 15 minutes, for the figures' context: other
// work on the machine slows the sides unevenly.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + ", " + five + ", " + fifteen;
}

bool timed(const std::string& side, const std::vector<std::string>& command) {
  return bench_support::timed_side(sides, side, command);
}

// One import by the program into the drive folder: a fresh one must add documents without a
// warning, a repeated one change none. Its time and peak memory go to the side.
bool import_side(const std::string& program, const std::string& side, bool again) {
  const auto run = bench_support::run_child_process(
      {program, "--drive", drive_folder.string(), "--connector", "takeout", parts.string()},
      bench_support::ChildOutput::Kept);
  const auto report = nlohmann::json::parse(run.output, nullptr, false);
  const bool fine = run.status == 0 && report.is_object() && report.value("warnings", nlohmann::json::array()).empty() &&
                    (again ? report.value("added", 0) + report.value("updated", 0) == 0 : report.value("added", 0) > 0);
  if (!fine) {
    std::fprintf(stderr, "%s failed: %s\n", side.c_str(), run.output.c_str());
    return false;
  }
  auto& into = sides[side];
  into.seconds.push_back(run.seconds);
  into.peak_mb = std::max(into.peak_mb, run.peak_megabytes);
  return true;
}

void rounds(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    const auto imports = [](const std::string& program, const std::string& who) {
      return [=] {
        fs::remove_all(drive_folder);
        const bool ran = import_side(program, who + " import", false) && import_side(program, who + " re-import", true);
        fs::remove_all(drive_folder);
        return ran;
      };
    };
    std::vector<std::function<bool()>> steps = {
        imports(PEMRIK_IMPORT, "pemrik"),
        [&] {
          fs::remove_all(unzipped);
          const std::string command = fmt::format("unzip -q -o '{0}'/*-001.zip -d '{1}' && unzip -q -o '{0}'/*-002.zip -d '{1}'",
                                                  parts.string(), unzipped.string());
          const bool ran = timed("unzip -q", {"sh", "-c", command});
          fs::remove_all(unzipped);
          return ran;
        },
    };
    if (kPeer) steps.insert(steps.begin() + 1, imports(kPeer, "peer"));
    std::rotate(steps.begin(), steps.begin() + round++ % static_cast<int>(steps.size()), steps.end());
    for (const auto& step : steps)
      if (!step()) return state.SkipWithError("a side failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v unzip >/dev/null") != 0) {
    std::fprintf(stderr, "unzip is not installed; nothing to compare with\n");
    return 1;
  }
  if (!make_inputs()) {
    std::fprintf(stderr, "could not make the Takeout\n");
    fs::remove_all(work);
    return 1;
  }
  const std::string load_before = load_average();
  benchmark::RegisterBenchmark("takeout import and re-import, unzip -q", rounds)
      ->Iterations(kRounds)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("rounds: %d; machine load (1, 5, 15 min) before %s, after %s\n", kRounds, load_before.c_str(),
              load_average().c_str());
  for (const auto& [name, side] : sides)
    std::printf("%-17s %7.2f s  peak %6.0f MB\n", name.c_str(), median(side.seconds), side.peak_mb);
  const double ours = median(sides["pemrik import"].seconds), again = median(sides["pemrik re-import"].seconds);
  const double unzip = median(sides["unzip -q"].seconds);
  const double peak = std::max(sides["pemrik import"].peak_mb, sides["pemrik re-import"].peak_mb);
  if (ours > 0 && unzip > 0) {
    std::printf("pemrik's import over unzip's: %.2f (goal at most 1.5)\n", ours / unzip);
    std::printf("pemrik's re-import over unzip's: %.2f (goal at most 1.0)\n", again / unzip);
    if (kPeer)
      std::printf("the peer's import over unzip's: %.2f, re-import %.2f\n", median(sides["peer import"].seconds) / unzip,
                  median(sides["peer re-import"].seconds) / unzip);
    std::printf("pemrik's peak memory: %.0f MB (goal under 300 MB + the largest file held whole, %.0f MB = %.0f MB)\n",
                peak, static_cast<double>(largest_whole) / kMB, 300 + static_cast<double>(largest_whole) / kMB);
  }
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return 0;
}
