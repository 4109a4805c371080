// What the connect wizard's WhatsApp step is told about this computer: whether a copy of
// WhatsApp's desktop data folder is in the home folder, and what its chat databases hold.
// WhatsApp has no desktop app here, so nothing is ever started to refresh them.
#pragma once

#include "pemrik_core/ingest/whatsapp_mac.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pemrik_desktop::whatsapp {

struct Status {
  // A copy of WhatsApp's desktop data folder is in the home folder, so it can be read at all.
  bool supported = false;
  // The app's bundle or its databases were found.
  bool installed = false;
  std::optional<pemrik_core::ingest::whatsapp_mac::Found> found;
  // The reader's sentence when it couldn't read the databases.
  std::optional<std::string> problem;
};

// The container below the home folder; none without a home folder.
std::optional<std::filesystem::path> container();
// Never fails; reads the databases, so it blocks.
Status status();
// JSON with the keys supported, installed, found (chats, messages, newest) and problem.
std::string to_json(const Status& status);
// Starts WhatsApp hidden when it isn't running: never here, so always false.
bool start_hidden();

}  // namespace pemrik_desktop::whatsapp
