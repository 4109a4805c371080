// Zips come from downloaded exports: opening any bytes as a picked zip and reading every
// entry must not crash, must stay within the limits and must leave no temporary file.
#include "pemrik_core/filing/archive.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-archive-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archive = pemrik_core::filing::archive;
  const auto zip_path = scratch() / "picked.zip";
  {
    std::ofstream out(zip_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  archive::Limits limits;
  limits.entry = 1 << 20;
  limits.budget = 8 << 20;
  limits.stream = 1 << 20;
  {
    auto opened = archive::Archive::open(zip_path, limits);
    if (opened) {
      for (const auto& name : opened->names()) {
        if (auto bytes = opened->read(name); bytes && bytes->size() > limits.entry) std::abort();
        (void)opened->size(name);
        (void)opened->read_json(name);
      }
      if (opened->budget() > limits.budget) std::abort();
    } else {
      (void)opened.error().message();
    }
  }
  // Only the picked file itself may remain.
  for (const auto& item : std::filesystem::directory_iterator(scratch()))
    if (item.path() != zip_path) std::abort();
  return 0;
}
