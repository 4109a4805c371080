// The media imports at their largest: a YouTube watch-history.html of 300,000 activity cells
// (about 250 MB, English dates) and its JSON twin, and an extended Spotify history of 1,000,000
// plays in 20 files, made here the way Takeout and Spotify write them. Each is imported into an
// empty drive and then again unchanged, beside its peer in the same run, the sides taking turns:
// the page beside youtube_page.py (Python's re and strptime doing the page's work; goal: at most
// 1.0), the JSON files beside `jq length` over them (goal: the first import within 1.5 times jq,
// the unchanged re-import no slower than jq). Every import runs in a child of its own, whose peak
// memory is printed beside the largest file (goal: under three times it). Sizes can be lowered
// for a trial with PEMRIK_BENCH_CELLS and PEMRIK_BENCH_PLAYS. What it made is removed at the end
// unless PEMRIK_BENCH_KEEP is set.
#include "rounds.hpp"
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stays empty until main has made the folder, and so for the whole life of an import child; fail()
// tests for that before it removes anything.
fs::path work;
// Raised before each use, so the timed first imports go into drive-1, drive-2 and so on, and none
// of them meets what an earlier one wrote.
int drives_made = 0;
// The highest peak over all import children, the two that fill drives before the timing included;
// the Python and jq peers are not counted.
double peak_megabytes = 0;
// In bytes, raised by write_file for each single file, so the Spotify files count one by one and
// not as a sum.
std::uint64_t largest_file = 0;

// Leaves through std::exit, so the work folder has to be removed here: main's own removal at its
// end is not reached.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  if (!work.empty() && !std::getenv("PEMRIK_BENCH_KEEP")) fs::remove_all(work);
  std::exit(1);
}

// The variable is read with atol, so text that does not start with a number gives 0, and an export
// of 0 entries is an empty but well-formed list.
long sized(const char* variable, long fallback) {
  const char* value = std::getenv(variable);
  return value ? std::atol(value) : fallback;
}

// Every export goes through here, which is what keeps largest_file right; a file written another
// way would be missing from the memory ratio.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  largest_file = std::max<std::uint64_t>(largest_file, text.size());
}

// Picks from the first 3,000 words of the vocabulary, which must hold at least that many. The
// words go into HTML and JSON unescaped, so they must have no quotes, backslashes or angle
// brackets.
std::string title(std::mt19937& random, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += (i ? " " : "") + bench_support::vocabulary()[random() % 3000];
  return out;
}

// Indexed by tm_mon, which counts from 0. Spelled out here so that the page's dates stay English
// in any locale.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void make_exports(long cells, long plays) {
  // A fixed seed: runs of one build with the same sizes draw the same numbers, so their times can
  // be compared.
  std::mt19937 random(11);
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body><div class=\"mdl-grid\">";
  std::string json = "[";
  const std::int64_t start = 1'609'459'200;  // 2021-01-01
  for (long i = 0; i < cells; ++i) {
    // Each cell is 317 seconds after the one before, so no two share a time; 300,000 cells reach
    // from January 2021 into January 2024.
    const std::int64_t at = start + i * 317;
    const std::time_t t = at;
    std::tm utc{};
    gmtime_r(&t, &utc);
    // Hours 0 and 12 are both written as 12, told apart by AM and PM. Cell 1 is at 00:05:17 and
    // becomes "Jan 1, 2021, 12:05:17 AM UTC"; hour 13 becomes 1 PM.
    const int hour12 = utc.tm_hour % 12 == 0 ? 12 : utc.tm_hour % 12;
    const auto date = fmt::format("{} {}, {}, {}:{:02}:{:02} {} UTC", kMonths[utc.tm_mon], utc.tm_mday, 1900 + utc.tm_year,
                                  hour12, utc.tm_min, utc.tm_sec, utc.tm_hour < 12 ? "AM" : "PM");
    // The number is padded to ten digits and differs in each cell, so no video is watched twice.
    const auto video = fmt::format("v{:010}", i);
    // From 6 to 11 words. Name and channel are drawn once per cell and used in both the page and
    // the JSON, which keeps the two exports twins.
    const auto name = title(random, 6 + static_cast<int>(random() % 6));
    const auto channel = title(random, 2);
    page += fmt::format(
        "<div class=\"outer-cell mdl-cell mdl-cell--12-col mdl-shadow--2dp\"><div class=\"mdl-grid\"><div "
        "class=\"header-cell mdl-cell mdl-cell--12-col\"><p class=\"mdl-typography--title\">YouTube<br></p></div><div "
        "class=\"content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1\">Watched\u00a0<a "
        "href=\"https://www.youtube.com/watch?v={}\">{}</a><br><a href=\"https://www.youtube.com/channel/UC{}\">{}</a><br>{}"
        "</div><div class=\"content-cell mdl-cell mdl-cell--6-col mdl-typography--body-1 mdl-typography--text-right\"></div>"
        "<div class=\"content-cell mdl-cell mdl-cell--12-col mdl-typography--caption\"><b>Products:</b><br>&emsp;YouTube<br>"
        "<b>Why is this here?</b><br>&emsp;This activity was saved to your Google Account because the following settings "
        "were on:&nbsp;YouTube watch history.&nbsp;You can control these settings &nbsp;<a "
        "href=\"https://myaccount.google.com/activitycontrols\">here</a>.</div></div></div>",
        video, name, i % 997, channel, date);
    // Takes its time from the same t as the page's date, but in 24-hour form. Doubled braces are
    // fmt's spelling of a single one.
    json += fmt::format(
        "{}{{\"header\":\"YouTube\",\"title\":\"Watched {}\",\"titleUrl\":\"https://www.youtube.com/watch?v={}\","
        "\"subtitles\":[{{\"name\":\"{}\",\"url\":\"https://www.youtube.com/channel/UC{}\"}}],"
        "\"time\":\"{:%Y-%m-%dT%H:%M:%S}.000Z\",\"products\":[\"YouTube\"],\"activityControls\":[\"YouTube watch history\"]}}",
        i ? "," : "", name, video, channel, i % 997, fmt::gmtime(t));
  }
  write_file(work / "page/watch-history.html", page + "</div></body></html>");
  // clear() alone would keep the capacity; shrink_to_fit asks for the memory back before the
  // Spotify texts are built.
  page.clear();
  page.shrink_to_fit();
  write_file(work / "json/watch-history.json", json + "]");
  json.clear();
  json.shrink_to_fit();

  constexpr int kFiles = 20;
  for (int f = 0; f < kFiles; ++f) {
    std::string text = "[";
    // Plays are dealt out in turn: file 0 gets plays 0, 20, 40 and file 1 gets 1, 21, 41. Each
    // file is in time order and spans nearly the whole history; 1,000,000 plays give 50,000 per
    // file.
    for (long p = f; p < plays; p += kFiles) {
      const std::time_t t = start + p * 131;
      // The comma depends on the text already holding more than its opening bracket. Testing p
      // instead would put a comma before the first play of every file but file 0.
      text += fmt::format(
          "{}{{\"ts\":\"{:%Y-%m-%dT%H:%M:%S}Z\",\"username\":\"benchuser\",\"platform\":\"linux\",\"ms_played\":{},"
          "\"conn_country\":\"DE\",\"master_metadata_track_name\":\"{}\",\"master_metadata_album_artist_name\":\"{}\","
          "\"master_metadata_album_album_name\":\"{}\",\"spotify_track_uri\":\"spotify:track:{:022}\",\"episode_name\":null,"
          "\"episode_show_name\":null,\"reason_start\":\"trackdone\",\"reason_end\":\"trackdone\",\"shuffle\":false,"
          "\"skipped\":{},\"offline\":false}}",
          text.size() > 1 ? "," : "", fmt::gmtime(t), 30'000 + random() % 240'000, title(random, 3), title(random, 2),
          title(random, 2), p, random() % 10 == 0 ? "true" : "false");
    }
    write_file(work / fmt::format("spotify/Streaming_History_Audio_{}.json", f), text + "]");
  }
  std::printf("made: a page of %ld cells (%.0f MB), its JSON twin (%.0f MB), %ld plays in %d files (%.0f MB)\n", cells,
              fs::file_size(work / "page/watch-history.html") / 1e6, fs::file_size(work / "json/watch-history.json") / 1e6,
              plays, kFiles, [&] {
                double total = 0;
                for (const auto& file : fs::directory_iterator(work / "spotify")) total += fs::file_size(file.path());
                return total / 1e6;
              }());
}

// One import in a child of a fresh image of this program; false when it failed.
bool import_in_child(const std::string& connector, const fs::path& drive, const fs::path& picked) {
  // The order of these words must match what run_child reads from argv[2] to argv[4]. The peak is
  // recorded before the status is looked at, so a failed import counts too.
  const auto run = bench_support::run_self({"--child-import", connector, drive.string(), picked.string()});
  peak_megabytes = std::max(peak_megabytes, run.peak_megabytes);
  return run.status == 0;
}

// Returns false only when the command line is not a child import. Otherwise the process ends in
// here: status 0 after an import, 2 when there is no drive, 3 when the import failed.
bool run_child(int argc, char** argv) {
  if (argc < 5 || std::string_view(argv[1]) != "--child-import") return false;
  // Opening is tried before making, so the same command serves a new folder and a drive that is
  // already filled.
  auto drive = pemrik_core::Drive::open(fs::path(argv[3]));
  if (!drive) drive = pemrik_core::Drive::init(fs::path(argv[3]));
  if (!drive) std::exit(2);
  auto report = pemrik_core::connectors::import(*drive, argv[2], fs::path(argv[4]), {"personal", std::string("me")});
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(3);
  }
  std::exit(0);
}

// The lambda holds copies of the connector and path, because it runs after this function has
// returned. The drive's number is taken at each run, not when the side is made.
bench_rounds::CountedSide first_import(const std::string& side, const std::string& connector, const fs::path& picked) {
  return {side, [connector, picked]() -> std::optional<double> {
            if (!import_in_child(connector, work / fmt::format("drive-{}", ++drives_made), picked)) return std::nullopt;
            return 1.0;
          }};
}

// Needs the connector's filled drive, which main makes before the timing from the same files. The
// YouTube one is filled from the JSON, so this side must be given the JSON and not the page.
bench_rounds::CountedSide again_import(const std::string& side, const std::string& connector, const fs::path& picked) {
  return {side, [connector, picked]() -> std::optional<double> {
            if (!import_in_child(connector, work / ("filled-" + connector), picked)) return std::nullopt;
            return 1.0;
          }};
}

// Any exit status but 0 gives no value, as a failed import does in the other sides.
bench_rounds::CountedSide peer(const std::string& side, std::vector<std::string> command) {
  return {side, [command]() -> std::optional<double> {
            if (bench_support::run_child_process(command, true).status != 0) return std::nullopt;
            return 1.0;
          }};
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first: a child that went past this line would make exports of its own and start
  // the whole benchmark again.
  if (run_child(argc, argv)) return 0;
  // mkdtemp writes the folder's final name over the six X's, so it needs a string it can change.
  std::string name = (fs::temp_directory_path() / "pemrik-bench-media-XXXXXX").string();
  work = mkdtemp(name.data());
  make_exports(sized("PEMRIK_BENCH_CELLS", 300'000), sized("PEMRIK_BENCH_PLAYS", 1'000'000));
  const auto page = work / "page/watch-history.html";
  const auto json = work / "json/watch-history.json";
  const auto spotify = work / "spotify";
  std::vector<std::string> jq_spotify = {"jq", "length"};
  // One jq process gets all the files, as one import does; their order does not matter, since jq
  // prints a length for each.
  for (const auto& file : fs::directory_iterator(spotify)) jq_spotify.push_back(file.path().string());
  // The drives that the unchanged re-imports go into.
  if (!import_in_child("youtube", work / "filled-youtube", json) || !import_in_child("spotify", work / "filled-spotify", spotify))
    fail("a first import failed");

  // The names given to the sides are the keys looked up in medians below, so a renamed side must
  // be renamed there too.
  const auto medians = bench_rounds::run_sides_in_turn(
      argc, argv,
      {first_import("page import", "youtube", page),
       peer("page python", {"python3", PEMRIK_SOURCE_DIR "/bench/youtube_page.py", page.string()}),
       first_import("json import", "youtube", json), again_import("json again", "youtube", json),
       peer("json jq", {"jq", "length", json.string()}), first_import("spotify import", "spotify", spotify),
       again_import("spotify again", "spotify", spotify), peer("spotify jq", jq_spotify)},
      3);
  // Time over time, so under 1 means Pemrik was faster: 3 s beside 2 s gives 1.50.
  const auto ratio = [&](const char* ours, const char* theirs) { return medians.at(ours) / medians.at(theirs); };
  std::printf("page: Pemrik %.2f s, Python %.2f s: %.2f (goal at most 1.0)\n", medians.at("page import"),
              medians.at("page python"), ratio("page import", "page python"));
  std::printf("json: Pemrik %.2f s, again %.2f s, jq %.2f s: %.2f (goal at most 1.5), again %.2f (goal at most 1.0)\n",
              medians.at("json import"), medians.at("json again"), medians.at("json jq"), ratio("json import", "json jq"),
              ratio("json again", "json jq"));
  std::printf("spotify: Pemrik %.2f s, again %.2f s, jq %.2f s: %.2f (goal at most 1.5), again %.2f (goal at most 1.0)\n",
              medians.at("spotify import"), medians.at("spotify again"), medians.at("spotify jq"),
              ratio("spotify import", "spotify jq"), ratio("spotify again", "spotify jq"));
  // The peak is in units of 1,048,576 bytes and the file size in bytes, so the peak is multiplied
  // out first: 500 beside a file of 250,000,000 bytes gives 2.10.
  std::printf("peak memory of an import: %.0f MB, %.2f times the largest file (goal under 3)\n", peak_megabytes,
              peak_megabytes * 1048576.0 / static_cast<double>(largest_file));
  if (!std::getenv("PEMRIK_BENCH_KEEP")) fs::remove_all(work);
  return 0;
}
