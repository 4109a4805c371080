// Zip archives made in memory for the tests, fuzz targets and benchmarks of the readers of
// zip-based files (zip archives, Office packages, OpenDocument, ebooks, iWork), when an input
// needs one exact set of members rather than a file made by a real program.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {

// An archive made member by member. Member data is held, not copied, so that members may
// share large data and large archives stay cheap to make.
class ZipMaker {
public:
  // Members are deflated at `deflate_level` (1 fastest to 9), or at libzip's default for 0.
  explicit ZipMaker(int deflate_level = 0);
  ~ZipMaker();
  ZipMaker(const ZipMaker&) = delete;
  ZipMaker& operator=(const ZipMaker&) = delete;

  void add(const std::string& name, std::string data);
  void add(const std::string& name, std::shared_ptr<const std::string> data);
  // The archive's bytes, once every member is added; the maker takes no more after it.
  std::string finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bytes of a zip archive holding the members (name, data) in the order given.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace pemrik_core::testing
