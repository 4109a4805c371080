// What the connect wizard's WhatsApp step is told about this computer: which folder of
// the copied chats of WhatsApp for Mac it reads (the one chosen in the settings, else
// the app's own place below the home folder), and what its chat databases
// hold. WhatsApp has no desktop app here, so nothing is ever started to refresh them.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/ingest/whatsapp_mac.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pemrik_desktop::whatsapp {

struct Status {
  // The folder that was read is a folder, so it can be read at all.
  bool supported = false;
  // The app's bundle or its databases were found.
  bool installed = false;
  std::optional<pemrik_core::ingest::whatsapp_mac::Found> found;
  // The reader's sentence when it couldn't read the databases.
  std::optional<std::string> problem;
  // The folder looked at; none without a chosen folder and a home folder.
  std::optional<std::filesystem::path> folder;
  // The folder is the one the person chose (`[whatsapp] folder`).
  bool chosen = false;
};

// Never fails; reads the databases, so it blocks.
Status status(const pemrik_core::config::Config& settings);
// JSON with the keys supported, installed, found (chats, messages, newest), problem, folder
// and chosen.
std::string to_json(const Status& status);
// Starts WhatsApp hidden when it isn't running: never here, so always false.
bool start_hidden();

}  // namespace pemrik_desktop::whatsapp
