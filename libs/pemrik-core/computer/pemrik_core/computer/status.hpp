// The whole-computer screen's one answer: the mode's settings, each folder of the vault
// `computer` with its files, bytes and last scan, the running or last scan's progress, and how
// many photos of linked folders photo search can find. The desktop's status command sends
// it to the front end as JSON.
#pragma once

#include "pemrik_core/computer/index.hpp"
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::computer {

struct FolderStatus {
  config::Link link;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::optional<std::string> last_scan;
};

struct ModeStatus {
  config::ReadingSettings settings;
  std::vector<FolderStatus> folders;
  Progress progress;
  std::uint64_t photos_searchable = 0;
  // Whether photo search is on, and where its model stands on this computer.
  bool photo_search = false;
  // "ready", "downloading", "missing" or "failed" (with the download's failure).
  std::string photo_model = "missing";
  std::string photo_model_failure;
};

Result<ModeStatus> status(const Drive& drive);

// {"link","bytes","files","last_scan"} and {"settings","folders","progress","photos_searchable",
// "photo_search": {"on","model","failure"}}.
nlohmann::ordered_json to_json(const FolderStatus& folder);
nlohmann::ordered_json to_json(const ModeStatus& status);

}  // namespace pemrik_core::computer
