// Temporary folders and drives for the tests of every library: a fresh folder removed with
// everything in it at the end, a drive made for a first run inside one, and small helpers to
// write and read the files the tests put there.
#pragma once

#include "pemrik_core/drive.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace pemrik_core::testing {

// A folder made under the system's temporary folder, named from `prefix`, and removed with
// everything in it when this ends.
class TempFolder {
public:
  explicit TempFolder(std::string_view prefix = "pemrik-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Writes `text` as the whole of `file`, making the folders above it.
void write_file(const std::filesystem::path& file, std::string_view text);
// The whole of `file`, or nothing when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// A drive made for a first run at `folder`/Pemrik.
Result<Drive> make_drive(const std::filesystem::path& folder);

}  // namespace pemrik_core::testing
