#include "pemrik_core/search/line_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

namespace pemrik_core::search {
namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::vector<std::uint64_t> found_lines(const LineMatcher& matcher, std::string_view text) {
  std::vector<std::uint64_t> out;
  search_text(matcher, text, 0, [&](const FoundLine& line) {
    out.push_back(line.number);
    return true;
  });
  return out;
}

// The same lines found in a file holding the text.
std::vector<std::uint64_t> found_lines_in_file(const LineMatcher& matcher, std::string_view text) {
  std::string name = (std::filesystem::temp_directory_path() / "pemrik-line-search-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << text;
  std::vector<std::uint64_t> out;
  search_file(matcher, name, 0, [&](const FoundLine& line) {
    out.push_back(line.number);
    return true;
  });
  std::filesystem::remove(name);
  return out;
}

// The lines holding the word, one line at a time.
std::vector<std::uint64_t> lines_with(std::string_view text, const std::string& word, bool ignore_case) {
  std::vector<std::uint64_t> out;
  std::uint64_t number = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if ((ignore_case ? lower(line) : line).find(ignore_case ? lower(word) : word) != std::string::npos)
      out.push_back(number);
    ++number;
    start = end + 1;
  }
  return out;
}

// Plain words found by their rarest bytes give the lines a line-by-line search gives, over
// texts dense with near misses (capitals, and the marks one bit away from letters), words at
// the very start and end, every length around the sixteen-, 32- and 64-byte steps, and some
// texts that are not all ASCII.
TEST(LineSearch, WordsAgreeWithALineByLineSearch) {
  const std::vector<std::string> words = {"b",    "bp",    "pb",   "aab",  "bab",   "aaaa",  "Bp",
                                          "bPa",  "q b",   "abbaabba", "boarding pass", "xyz", "PB"};
  const std::string alphabet = "abpBP \n@`[{";
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t size = random() % 200;
    for (std::size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    if (round % 5 == 0) text += "boarding pass";
    if (round % 3 == 0) text.insert(random() % (text.size() + 1), "\xC3\xA9");
    for (const auto& word : words) {
      auto matcher = line_matcher(word, false, std::nullopt);  // smart case
      ASSERT_TRUE(matcher);
      const bool ignore_case = lower(word) == word;
      EXPECT_EQ(found_lines(*matcher, text), lines_with(text, word, ignore_case))
          << "word \"" << word << "\" in \"" << text << "\"";
    }
  }
}

// With case ignored the Kelvin sign is a k and the long s an s, also where the rest of the
// text is plain ASCII that a quick look for the words would take, in a text and in a file
// (whose bytes are looked at as they are read), the signs at every place of a 64-byte step
// and last in the file, the long s also as the one byte of the file that is not ASCII.
TEST(LineSearch, KelvinSignAndLongSMatchWithCaseIgnored) {
  const std::string filler(70, 'x');
  const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
      {"king", {2, 6}}, {"sun", {4, 6}}, {"King", {}}, {"the king", {2}}, {"the sun", {4}}};
  for (std::size_t before = 0; before < 66; ++before) {
    const std::string lead = before == 0 ? std::string() : std::string(before - 1, 'y') + "\n";
    const std::uint64_t shift = before == 0 ? 0 : 1;
    for (const auto& [kelvin, last] : std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}}) {
      const std::string text = lead + filler + (kelvin ? "\nthe \xE2\x84\xAAing\n" : "\nthe king\n") + filler +
                               "\nthe \xC5\xBFun\n" + (last ? "" : filler + "\nking sun\n");
      for (const auto& [word, lines] : cases) {
        auto matcher = line_matcher(word, false, std::nullopt);
        ASSERT_TRUE(matcher);
        std::vector<std::uint64_t> expected;
        for (const auto line : lines)
          if (!last || line < 6) expected.push_back(line + shift);
        EXPECT_EQ(found_lines(*matcher, text), expected) << word << " after " << before;
        EXPECT_EQ(found_lines_in_file(*matcher, text), expected) << word << " after " << before << ", in a file";
      }
    }
  }
}

}  // namespace
}  // namespace pemrik_core::search
