// Zip archives made in memory for the tests, fuzz targets and benchmarks of the readers of
// zip-based documents (Office packages, OpenDocument, ebooks, iWork), when an input needs
// one exact set of members rather than a file made by a real program.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {

// The bytes of a zip archive holding the members (name, data) in the order given.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace pemrik_core::testing
