// Two note imports beside their floors, each side in a child process of its own and the
// sides in turn, forwards and backwards, over the same generated files:
// - an Evernote notebook of about 1.6 GB (2,400 notes, each with a 450 KB attachment, and one
//   note with a 150 MB one), imported into a fresh drive and then again, beside
//   `xmllint --stream --huge --noout` (goals: the import at most 2.0 of xmllint's time, the
//   re-import at most 1.5, peak memory under 250 MB);
// - a Kindle clippings file of about 50 MB (100,000 clips, one book holding 10,000), imported
//   twice, beside `awk` splitting it at the separators (goal: the second import at most 5.0 of
//   awk's time).
// PEMRIK_BENCH_SCALE (a fraction, such as 0.05) makes smaller files for a trial run; with
// PEMRIK_BENCH_KEEP set the inputs stay.
#include "support.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/drive.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench_support::median;

const double kScale = std::getenv("PEMRIK_BENCH_SCALE") ? std::atof(std::getenv("PEMRIK_BENCH_SCALE")) : 1.0;
const int kNotes = std::max(1, static_cast<int>(2400 * kScale));
const std::size_t kAttachment = 450 * 1000;
const std::size_t kLargeAttachment = std::max<std::size_t>(1, static_cast<std::size_t>(150e6 * kScale));
const int kClips = std::max(10, static_cast<int>(100'000 * kScale));
constexpr int kRounds = 2;

fs::path work, notebook, clippings;

std::map<std::string, bench_support::SideRuns> sides;

std::string words(std::mt19937& random, std::size_t count) {
  const auto& vocabulary = bench_support::vocabulary();
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + vocabulary[random() % vocabulary.size()];
  return out;
}

void base64_into(std::FILE* out, std::mt19937& random, std::size_t bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line;
  for (std::size_t done = 0; done < bytes; done += 57) {
    line.clear();
    for (std::size_t i = 0; i < 76; ++i) line += kDigits[random() % 64];
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

void make_notebook() {
  notebook = work / "Bench notebook.enex";
  std::FILE* out = std::fopen(notebook.c_str(), "wb");
  std::mt19937 random(7);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE en-export SYSTEM "
             "\"http://xml.evernote.com/pub/evernote-export4.dtd\">\n<en-export application=\"Evernote\">\n",
             out);
  for (int n = 0; n < kNotes; ++n) {
    const std::string body = words(random, 300);
    std::fputs(fmt::format("<note><title>Note {} {}</title><content><![CDATA[<?xml version=\"1.0\"?>\n"
                           "<en-note><div>{}</div><div><en-media type=\"image/png\" hash=\"0\"/></div></en-note>]]>"
                           "</content><created>2023{:02}{:02}T101010Z</created><tag>bench</tag>"
                           "<resource><data encoding=\"base64\">\n",
                           n, words(random, 3), body, 1 + n % 12, 1 + n % 28)
                   .c_str(),
               out);
    base64_into(out, random, n == 0 ? kLargeAttachment : kAttachment);
    std::fputs(fmt::format("</data><mime>image/png</mime><resource-attributes><file-name>picture {}.png"
                           "</file-name></resource-attributes></resource></note>\n",
                           n)
                   .c_str(),
               out);
  }
  std::fputs("</en-export>\n", out);
  std::fclose(out);
  std::printf("notebook: %d notes, %.0f MB\n", kNotes, static_cast<double>(fs::file_size(notebook)) / 1e6);
  std::fflush(stdout);
}

void make_clippings() {
  clippings = work / "My Clippings.txt";
  std::FILE* out = std::fopen(clippings.c_str(), "wb");
  std::mt19937 random(11);
  for (int n = 0; n < kClips; ++n) {
    const int book = n % 10 == 0 ? 0 : 1 + static_cast<int>(random() % 2000);
    const int location = 10 * (n / 10) + 1;
    std::fputs(fmt::format("\xEF\xBB\xBF{} (Author {})\r\n- Your Highlight on page {} | Location {}-{} | Added on "
                           "Friday, January {}, 2024 10:{:02}:00 AM\r\n\r\n{}\r\n==========\r\n",
                           book == 0 ? std::string("The Long Book") : "Book " + std::to_string(book), book % 300,
                           location / 20 + 1, location, location + 3, 1 + n % 28, n % 60, words(random, 55))
                   .c_str(),
               out);
  }
  std::fclose(out);
  std::printf("clippings: %d clips, %.0f MB\n", kClips, static_cast<double>(fs::file_size(clippings)) / 1e6);
  std::fflush(stdout);
}

bool timed(const std::string& side, const std::vector<std::string>& command) {
  return bench_support::timed_side(sides, side, command);
}

// The child's side: one import into the drive.
bool run_child(int argc, char** argv) {
  if (argc < 5 || std::string(argv[1]) != "--child-import") return false;
  auto drive = pemrik_core::Drive::open(argv[2]);
  if (!drive) std::exit(1);
  auto report = pemrik_core::connectors::import(*drive, argv[3], argv[4], {"personal", std::nullopt});
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().message().c_str());
    std::exit(1);
  }
  std::exit(0);
}

// Imports twice into a fresh drive: the first and the second import are sides of their own.
bool two_imports(const std::string& connector, const fs::path& file) {
  const fs::path drive = work / "drive";
  fs::remove_all(drive);
  if (!pemrik_core::Drive::init(drive)) return false;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const bool ok = timed(connector + " import", {self, "--child-import", drive.string(), connector, file.string()}) &&
                  timed(connector + " re-import", {self, "--child-import", drive.string(), connector, file.string()});
  fs::remove_all(drive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (run_child(argc, argv)) return 0;
  if (std::system("command -v xmllint >/dev/null && command -v awk >/dev/null") != 0) {
    std::fprintf(stderr, "xmllint or awk is not installed; nothing to compare with\n");
    return 1;
  }
  std::string name = (fs::temp_directory_path() / "pemrik-bench-notes-XXXXXX").string();
  work = mkdtemp(name.data());
  make_notebook();
  make_clippings();
  const std::vector<std::string> xmllint = {"xmllint", "--stream", "--huge", "--noout", notebook.string()};
  const std::vector<std::string> awk = {"awk", "BEGIN { RS = \"==========\\r\\n\" } END { print NR }",
                                        clippings.string()};
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    if (round % 2 == 0) {
      ok = two_imports("evernote", notebook) && timed("xmllint", xmllint) && two_imports("kindle", clippings) &&
           timed("awk", awk);
    } else {
      ok = timed("awk", awk) && two_imports("kindle", clippings) && timed("xmllint", xmllint) &&
           two_imports("evernote", notebook);
    }
  }
  for (const auto& [side, measured] : sides)
    std::printf("%-18s %7.2f s (median of %zu)  peak %5.0f MB\n", side.c_str(), median(measured.seconds),
                measured.seconds.size(), measured.peak_mb);
  const auto over = [](const std::string& a, const std::string& b) {
    const double floor = median(sides[b].seconds);
    return floor > 0 ? median(sides[a].seconds) / floor : 0.0;
  };
  std::printf("Pemrik over xmllint: import %.2f (goal at most 2.0), re-import %.2f (goal at most 1.5); peak %.0f MB "
              "(goal under 250 MB)\n",
              over("evernote import", "xmllint"), over("evernote re-import", "xmllint"),
              std::max(sides["evernote import"].peak_mb, sides["evernote re-import"].peak_mb));
  std::printf("Pemrik over awk: import %.2f, re-import %.2f (goal at most 5.0)\n", over("kindle import", "awk"),
              over("kindle re-import", "awk"));
  if (std::getenv("PEMRIK_BENCH_KEEP")) std::printf("kept the inputs in %s\n", work.c_str());
  else fs::remove_all(work);
  return ok ? 0 : 1;
}
