// Test documents for the office readers: committed fixtures made by real tools, and small
// zip packages built in memory when a test needs one exact part.
#pragma once

#include "pemrik_core_testing/zip_archive.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::extract::office_testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PEMRIK_TEST_DATA) + "/office/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A zip archive holding the members in the order given.
using pemrik_core::testing::zip_of;

}  // namespace pemrik_core::extract::office_testing
