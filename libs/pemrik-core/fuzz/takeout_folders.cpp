// The Takeout's product folders are found in archives anyone can make: for any entry names
// (one a line) in a real zip, every folder found is a folder of some entry, and the entries of
// a product all lie inside its folders.
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> members;
  for (std::size_t start = 0; start < text.size() && members.size() < 64;) {
    const auto end = std::min(text.find('\n', start), text.size());
    // Zips hold UTF-8 names, each once.
    auto name = unicode::valid_utf8(text.substr(start, end - start));
    const bool taken = std::any_of(members.begin(), members.end(), [&](const auto& member) { return member.first == name; });
    if (!name.empty() && !taken) members.emplace_back(std::move(name), "[{\"header\": \"YouTube\"}]");
    start = end + 1;
  }
  if (members.empty()) return 0;
  // One zip file, rewritten for every input and removed when the target ends.
  struct TempZip {
    std::string path;
    ~TempZip() { std::filesystem::remove(path); }
  };
  static const TempZip zip = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-takeout-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return TempZip{pattern};
  }();
  const auto& file = zip.path;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << testing::zip_of(members);
  auto archive = pemrik_core::filing::archive::Archive::open(file);
  if (!archive) return 0;
  const auto found = ingest::takeout::find_folders(*archive);
  for (const auto& [folder, kind] : found) {
    bool inside = false;
    for (const auto& entry : archive->entries()) inside = inside || entry.name.starts_with(folder + "/");
    if (!inside) std::abort();
  }
  for (const auto kind : {ingest::takeout::Holds::YouTube, ingest::takeout::Holds::Drive})
    for (const auto name : ingest::takeout::entries_in(*archive, found, kind)) {
      bool inside = false;
      for (const auto& [folder, holds] : found) inside = inside || (holds == kind && name.starts_with(folder + "/"));
      if (!inside) std::abort();
    }
  return 0;
}
