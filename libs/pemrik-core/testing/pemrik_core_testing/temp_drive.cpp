/*
 * Makes and removes the temporary folders that tests work in, and reads and writes whole files
 * there.
 */
#include "pemrik_core_testing/temp_drive.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace pemrik_core::testing {

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // A test cannot go on without its folder, and has no caller to tell.
  if (!::mkdtemp(pattern.data())) std::abort();
  // mkdtemp has replaced the X's in the buffer by now, so the path is taken only after it.
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // A destructor must not throw, so a failed removal is dropped.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<Drive> make_drive(const std::filesystem::path& folder) { return Drive::create(folder / "Pemrik"); }

}  // namespace pemrik_core::testing
