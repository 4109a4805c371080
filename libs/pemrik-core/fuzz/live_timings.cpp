// The timings file is shared by every process using the drive and may be damaged: reading
// any content must give rows or nothing, and saving over it must work afterwards.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/live/timings.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {
const pemrik_core::Drive& fuzz_drive() {
  static std::optional<pemrik_core::Drive> made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto opened = pemrik_core::Drive::create(std::filesystem::path(pattern) / "Pemrik");
    if (!opened) std::abort();
    return std::optional(std::move(*opened));
  }();
  return *made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = live::timings_file(fuzz_drive().root());
  if (!files::write_atomic(file, text)) std::abort();
  (void)live::saved_timings(fuzz_drive());
  live::record("fuzz", live::Op::read, std::chrono::milliseconds(size), true);
  if (!live::save_timings(fuzz_drive())) std::abort();
  if (live::saved_timings(fuzz_drive()).empty()) std::abort();
  return 0;
}
