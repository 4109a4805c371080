// A sync state file may hold anything after a crash or a hand edit: loading it gives the
// record or the damaged-state sentence, and a pause flag reads as set only when it holds true.
#include "pemrik_sync/state.hpp"
#include "pemrik_sync/state_record.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/files.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

const pemrik_core::Drive& fuzz_drive() {
  static const pemrik_core::Drive drive = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pemrik-sync-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto made = pemrik_core::Drive::create(pattern);
    if (!made) std::abort();
    static const std::filesystem::path folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    if (!pemrik_core::files::create_folders(made->state_dir(), pemrik_core::files::Privacy::Private)) std::abort();
    return *made;
  }();
  return drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_sync::state;
  const auto& drive = fuzz_drive();
  const std::string key = "sync youtube personal fuzz";
  const std::string flag = pause_key("google", "fuzz");
  for (const auto& which : {key, flag}) {
    std::ofstream(state_file(drive, which), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)load_state<std::map<std::string, std::string>>(drive, key);
  (void)load_state<nlohmann::json>(drive, key);
  const auto read = load_flag(drive, flag);
  if (paused(drive, "google", "fuzz") != (read && *read)) std::abort();
  if (auto text = load_text(drive, key); text && *text) (void)rebase_state(key, **text, {{"/personal", "/work"}});
  return 0;
}
