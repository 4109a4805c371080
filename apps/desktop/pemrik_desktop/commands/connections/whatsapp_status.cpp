/*
 * Works out what the connect step can show about WhatsApp and writes it as JSON. The status is
 * filled in stages and returned as soon as one can't go on, so later fields keep their defaults.
 */
#include "pemrik_desktop/commands/connections/whatsapp_status.hpp"

#include "pemrik_desktop/errors.hpp"

#include "pemrik_sync/syncer.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <system_error>

namespace pemrik_desktop::whatsapp {
namespace {

// A path that can't be checked counts as absent.
bool is_there(const std::filesystem::path& path) {
  std::error_code failed;
  return std::filesystem::exists(path, failed) && !failed;
}

}  // namespace

Status status(const pemrik_core::config::Config& settings) {
  Status status;
  const auto folder = pemrik_sync::whatsapp_folder(settings);
  if (!folder) return status;
  status.folder = *folder;
  // True only when the settings themselves name a folder.
  status.chosen = settings.whatsapp && !settings.whatsapp->folder.empty();
  const char* home = std::getenv("HOME");
  // An empty HOME is skipped, as it would turn the second path into one relative to the working
  // directory.
  status.installed = is_there("/Applications/WhatsApp.app") ||
                     (home && *home && is_there(std::filesystem::path(home) / "Applications/WhatsApp.app"));
  // WhatsApp for Mac can't run here: only a copied container can be read.
  std::error_code failed;
  if (!std::filesystem::is_directory(*folder, failed)) return status;
  status.supported = true;
  // Three outcomes: an error fills `problem`, chats fill `found`, and a folder without them leaves
  // both unset.
  auto looked = pemrik_core::ingest::whatsapp_mac::look(*folder);
  if (!looked) {
    status.problem = err(looked.error());
  } else if (*looked) {
    status.found = **looked;
    status.installed = true;
  }
  return status;
}

// Missing values are written as null, so the reader finds the same top-level keys every time.
std::string to_json(const Status& status) {
  nlohmann::ordered_json out;
  out["supported"] = status.supported;
  out["installed"] = status.installed;
  if (status.found) {
    nlohmann::ordered_json found;
    found["chats"] = status.found->chats;
    found["messages"] = status.found->messages;
    found["newest"] = status.found->newest ? nlohmann::json(*status.found->newest) : nlohmann::json(nullptr);
    out["found"] = found;
  } else {
    out["found"] = nullptr;
  }
  out["problem"] = status.problem ? nlohmann::json(*status.problem) : nlohmann::json(nullptr);
  out["folder"] = status.folder ? nlohmann::json(status.folder->string()) : nlohmann::json(nullptr);
  out["chosen"] = status.chosen;
  return out.dump();
}

bool start_hidden() { return false; }

}  // namespace pemrik_desktop::whatsapp
