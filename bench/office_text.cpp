// Text of a large Word document and a large workbook, beside the programs people use to get
// the same text: pandoc -t plain for the .docx, LibreOffice's CSV export (or ssconvert) for
// the .xlsx. The sides take turns over several rounds; a peer that is not installed is skipped
// with a note. Pemrik's median time over each peer's is printed last.
#include "pemrik_core/extract/spreadsheet.hpp"
#include "pemrik_core/extract/word.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using pemrik_core::testing::zip_of;

// The braces after Target are a fmt placeholder, filled with word/document.xml for one package and
// xl/workbook.xml for the other. Any other brace added here would have to be doubled, since the
// whole text is a format string.
const char* kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
    "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"{}\"/></Relationships>";

// Builds the package in memory from 40,000 paragraphs of two runs each. The tab element and the
// escaped ampersand make a reader do more than copy characters: paragraph 3 ends in a tab and
// "More text & figures 21".
std::string large_docx() {
  std::string body;
  for (int i = 0; i < 40000; ++i)
    body += fmt::format("<w:p><w:r><w:t>Paragraph {} of the long report, with a few words of ordinary text in it.</w:t>"
                        "</w:r><w:r><w:tab/><w:t>More text &amp; figures {}</w:t></w:r></w:p>",
                        i, i * 7);
  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
      "wordprocessingml/2006/main\"><w:body>" + body + "</w:body></w:document>";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  // fmt::runtime is needed because kRels is an ordinary pointer, which fmt can't check at compile
  // time. The part's name here, its Override entry and the relationship's target must all agree,
  // or a reader can't find the document.
  return zip_of({{"[Content_Types].xml", types}, {"_rels/.rels", fmt::format(fmt::runtime(kRels), "word/document.xml")},
                 {"word/document.xml", document}});
}

// Builds a sheet of 60,000 rows with five cells each: column A points into the shared strings, B
// to E hold numbers. Row 102 reads "Item 2" and then 306.25 four times.
std::string large_xlsx() {
  std::string rows;
  for (int r = 1; r <= 60000; ++r) {
    rows += fmt::format("<row r=\"{}\">", r);
    // With t="s" the value is an index into the shared strings, counted from zero. The remainder
    // stays within 0 to 99, so the table must keep at least 100 entries.
    rows += fmt::format("<c r=\"A{}\" t=\"s\"><v>{}</v></c>", r, r % 100);
    // A std::string is walked because a bare literal would also yield its terminating zero as a
    // fifth column.
    for (char column : std::string("BCDE")) rows += fmt::format("<c r=\"{}{}\"><v>{}.25</v></c>", column, r, r * 3);
    rows += "</row>";
  }
  std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (int i = 0; i < 100; ++i) strings += fmt::format("<si><t>Item {}</t></si>", i);
  strings += "</sst>";
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + ns + "><sheetData>" + rows +
                      "</sheetData></worksheet>";
  // The sheet is tied to its part only by r:id, so rId1 here must match the worksheet's Id in the
  // relationships below.
  std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns +
                         " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                         "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // These targets are relative to the workbook's own folder, so worksheets/sheet1.xml means
  // xl/worksheets/sheet1.xml in the archive.
  std::string workbook_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://"
      "schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "</Relationships>";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
      "spreadsheetml.worksheet+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
  return zip_of({{"[Content_Types].xml", types}, {"_rels/.rels", fmt::format(fmt::runtime(kRels), "xl/workbook.xml")},
                 {"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", workbook_rels},
                 {"xl/worksheets/sheet1.xml", sheet}, {"xl/sharedStrings.xml", strings}});
}

// Holds each document twice: as bytes for the in-process sides and as a file for the peers, which
// can only be given a path. Pemrik's times therefore include no file reading, while the peers' do.
struct Inputs {
  fs::path folder;
  std::string docx, xlsx;
  Inputs() {
    // The process id keeps two runs at the same time out of each other's folder.
    folder = fs::temp_directory_path() / fmt::format("pemrik-office-bench-{}", ::getpid());
    fs::create_directories(folder);
    docx = large_docx();
    xlsx = large_xlsx();
    // The temporary stream is closed at the end of the statement, so the file is flushed before a
    // peer opens it.
    std::ofstream(folder / "large.docx", std::ios::binary) << docx;
    std::ofstream(folder / "large.xlsx", std::ios::binary) << xlsx;
  }
  // Also takes away what the peers leave in the folder, such as large.csv. As the object is
  // static, this runs on a normal exit but not after an abort.
  ~Inputs() { fs::remove_all(folder); }
};

// The inputs are built on the first call and shared by every benchmark afterwards.
Inputs& inputs() {
  static Inputs value;
  return value;
}

// Asks the shell, whose exit status is 0 when the name resolves. The name goes into the command
// unquoted, so pass plain program names.
bool installed(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

// A non-zero status marks the benchmark as failed, so that a peer that stops early isn't taken for
// a fast one.
void run_command(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) != 0) state.SkipWithError("the peer program failed");
}

void PemrikDocx(benchmark::State& state) {
  const auto& bytes = inputs().docx;
  // DoNotOptimize keeps the otherwise unused result, and with it the work, from being optimised
  // away.
  for (auto _ : state) benchmark::DoNotOptimize(pemrik_core::extract::office::word(bytes));
}

void PandocDocx(benchmark::State& state) {
  if (!installed("pandoc")) return state.SkipWithError("pandoc is not installed");
  // Built ahead of the timed loop, which then covers the shell, the start of pandoc and the
  // conversion.
  const auto command = fmt::format("pandoc -t plain '{}' -o /dev/null", (inputs().folder / "large.docx").string());
  for (auto _ : state) run_command(state, command);
}

void PemrikXlsx(benchmark::State& state) {
  const auto& bytes = inputs().xlsx;
  for (auto _ : state) benchmark::DoNotOptimize(pemrik_core::extract::office::sheets(bytes));
}

// Picks one peer before timing starts, ssconvert if present and soffice otherwise, so the printed
// label covers either.
void PeerXlsx(benchmark::State& state) {
  const auto input = (inputs().folder / "large.xlsx").string();
  std::string command;
  if (installed("ssconvert")) {
    command = fmt::format("ssconvert '{}' '{}' >/dev/null 2>&1", input, (inputs().folder / "large.csv").string());
  } else if (installed("soffice")) {
    // HOME points into the temporary folder so that LibreOffice keeps its profile there, away from
    // the user's own, and it goes with the folder.
    command = fmt::format("HOME='{0}' soffice --headless --convert-to csv --outdir '{0}' '{1}' >/dev/null 2>&1",
                          inputs().folder.string(), input);
  } else {
    return state.SkipWithError("neither ssconvert nor LibreOffice is installed");
  }
  for (auto _ : state) run_command(state, command);
}

// The peers run as child processes, so the times that count are wall-clock times.
BENCHMARK(PemrikDocx)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// One iteration is one whole process run. Times are reported per iteration, so they compare
// directly with the five-iteration in-process sides.
BENCHMARK(PandocDocx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(PemrikXlsx)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(PeerXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  inputs();  // made before the first round, so no round counts making them
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(argc, argv, reporter, 5, 0.5);
  // Looks medians up by benchmark function name, so renaming a function means changing the calls
  // below too.
  auto ratio = [&](const char* ours, const char* peer, const char* label) {
    const double a = reporter.median(ours), b = reporter.median(peer);
    // Covers a peer that was skipped, and also guards the division.
    if (a <= 0 || b <= 0) {
      std::printf("%s: peer not measured\n", label);
      return;
    }
    // Below 1 means Pemrik was faster: 50 ms against 200 ms prints 0.250.
    std::printf("%s: Pemrik %.1f ms, peer %.1f ms (median rounds): %.3f times the peer's time\n", label, a, b, a / b);
  };
  ratio("PemrikDocx", "PandocDocx", "docx text beside pandoc -t plain");
  ratio("PemrikXlsx", "PeerXlsx", "xlsx text beside LibreOffice/ssconvert CSV");
  // A missing peer or a poor ratio doesn't change the exit status; the result is only in the
  // printed lines.
  return 0;
}
