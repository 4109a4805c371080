// PDF text of real PDFs through the extraction entry (the PDF library in its child process
// included) beside poppler's pdftotext on the same files in the same run, the two sides
// taking turns over several rounds. Prints the ratio of their median times at the end; the
// goal is at most 1.2.
//
//   bench_pdf_text [--pdf-folder=DIR] [benchmark options]
//
// DIR defaults to the committed extraction fixtures; every *.pdf in it is read.
#include "pemrik_core/extract/extract.hpp"

#include "pemrik_apple/pdf.hpp"

#include "rounds.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path pdf_folder =
    std::filesystem::path(PEMRIK_SOURCE_DIR) / "libs/pemrik-core/tests/data/extract";
std::vector<std::filesystem::path> pdfs;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// pdftotext's text of one file, read from its standard output.
std::size_t run_pdftotext(const std::filesystem::path& path) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::string file = path.string();
  char program[] = "pdftotext", quiet[] = "-q", enc[] = "-enc", utf8[] = "UTF-8", out[] = "-";
  char* argv[] = {program, quiet, enc, utf8, file.data(), out, nullptr};
  pid_t child;
  if (posix_spawnp(&child, "pdftotext", &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::size_t total = 0;
  char buffer[65536];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return total;
}

void pemrik_pdf_text(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& path : pdfs) {
      const auto text = pemrik_core::extract::pdf_text(read_file(path));
      total += text ? text->size() : 0;
    }
    benchmark::DoNotOptimize(total);
  }
}

void pdftotext(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& path : pdfs) total += run_pdftotext(path);
    benchmark::DoNotOptimize(total);
  }
}

// The work happens in child processes, so the times that count are wall-clock times.
BENCHMARK(pemrik_pdf_text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--pdf-folder=")) pdf_folder = std::string(argument.substr(13));
    else rest.push_back(argv[i]);
  }
  for (const auto& entry : std::filesystem::directory_iterator(pdf_folder))
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
  std::sort(pdfs.begin(), pdfs.end());
  if (pdfs.empty()) {
    fmt::print(stderr, "no PDFs in {}\n", pdf_folder.string());
    return 1;
  }
  fmt::print("{} PDFs from {}\n", pdfs.size(), pdf_folder.string());
  bench_rounds::MedianReporter reporter;
  bench_rounds::run_in_rounds(static_cast<int>(rest.size()), rest.data(), reporter, 9, 0.5);
  const double ours = reporter.median("pemrik_pdf_text"), theirs = reporter.median("pdftotext");
  if (ours > 0 && theirs > 0)
    fmt::print("pemrik {:.1f} ms, pdftotext {:.1f} ms (median rounds): {:.2f} times pdftotext's time "
               "(goal: at most 1.20)\n",
               ours, theirs, ours / theirs);
  return 0;
}
