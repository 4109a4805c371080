// An export file comes from anywhere. Below the passphrase's key derivation, the reader
// must refuse any bytes with a sentence and write nothing outside its target. The first byte
// chooses the input: the export file itself, or a zip archive sealed into frames here so that
// the archive reader is reached.
#include "pemrik_core/cloud/export.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace pemrik_core::cloud;
using namespace pemrik_core::cloud_store;

Key fixed_key() {
  Key key;
  key.bytes.fill(3);
  return key;
}

std::string sealed_export(std::string_view archive) {
  std::string out = std::string(kExportMagic) + std::string(16, 's');
  for (std::uint64_t i = 0;; ++i) {
    const std::string_view chunk = archive.substr(std::min(archive.size(), i * kPieceSize), kPieceSize);
    std::string number(8, '\0');
    for (int b = 0; b < 8; ++b) number[b] = static_cast<char>(i >> (8 * b));
    auto sealed = seal(fixed_key(), number, chunk);
    if (!sealed) std::abort();
    const auto n = static_cast<std::uint32_t>(sealed->size());
    for (int b = 0; b < 4; ++b) out += static_cast<char>(n >> (8 * b));
    out += *sealed;
    if (chunk.empty()) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const std::filesystem::path work = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "export-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  const auto file = work / "in.pemrik";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (data[0] & 1) out << sealed_export(input);
    else out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const auto target = work / "drive";
  auto drive = import_drive_with(file, target, [](std::string_view) { return pemrik_core::Result<Key>(fixed_key()); },
                                 nullptr);
  if (!drive) (void)drive.error().message();
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
  // Nothing but the input and the target may ever be made in the work folder.
  for (const auto& item : std::filesystem::directory_iterator(work))
    if (item.path() != file) std::abort();
  return 0;
}
