// Reads the committed document fixtures of the extraction tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pemrik_core::extract::testing {

inline std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(PEMRIK_TEST_DATA) / "extract" / name;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace pemrik_core::extract::testing
