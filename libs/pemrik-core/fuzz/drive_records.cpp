// Feeds one input as every record file of a drive (activity log, storage modes, removed
// items, an import source's state file and journal) and reads them back: whatever a file
// holds, reading gives a value or a clear error and never crashes.
#include "pemrik_core/activity.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/modes.hpp"
#include "pemrik_core/removed.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const pemrik_core::Drive& fuzz_drive() {
  using namespace pemrik_core;
  static const Drive drive = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto made = Drive::create(pattern);
    if (!made) std::abort();
    static const std::filesystem::path folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    if (!files::create_folders(made->state_dir(), files::Privacy::Private)) std::abort();
    return *made;
  }();
  return drive;
}

// A plain write: the readers are under test here, not the durable writes.
void put(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pemrik_core;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Drive& drive = fuzz_drive();
  const auto folder = drive.program_folder();

  (void)strict_json::parse(input);
  (void)activity::parse_rfc3339(input);

  put(folder / "activity.jsonl", input);
  (void)activity::recent_filtered(drive, activity::Filter::All, std::nullopt, 5);

  put(folder / "modes.json", input);
  (void)modes::mode_of(drive, VPath{});

  put(folder / "removed.json", input);
  (void)removed::is_removed(drive, *vpath::parse("/a/b"));

  put(state::state_file(drive.root(), "fuzz"), input);
  put(state::journal_file(drive.root(), "fuzz"), input);
  (void)state::SourceState::load(drive, "fuzz");
  return 0;
}
