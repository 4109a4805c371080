// Exclusion patterns come from the user's settings and names from any folder on disk: the
// first line holds the patterns (separated by tabs), every later line a path or name to test.
#include "pemrik_core/computer/folder.hpp"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = input.find('\n');
  std::string_view first = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  std::vector<std::string> patterns;
  while (!first.empty()) {
    const auto tab = first.find('\t');
    patterns.emplace_back(first.substr(0, tab));
    first = tab == std::string_view::npos ? std::string_view() : first.substr(tab + 1);
  }
  const pemrik_core::computer::Exclusions exclusions(patterns);
  while (!input.empty()) {
    const auto line_end = input.find('\n');
    const std::string line(input.substr(0, line_end));
    input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const std::filesystem::path full = "/home/fuzz/" + line;
    (void)exclusions.refuses_path(full);
    (void)exclusions.refuses_entry(full.filename().native(), full);
  }
  return 0;
}
