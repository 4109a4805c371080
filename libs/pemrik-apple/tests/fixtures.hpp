// Reading the committed fixtures of tests/data (made by tests/data/make-fixtures.sh).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fixtures {

inline std::filesystem::path path(const char* name) {
  return std::filesystem::path(PEMRIK_TEST_DATA) / name;
}

inline std::vector<std::uint8_t> bytes(const char* name) {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fixtures
