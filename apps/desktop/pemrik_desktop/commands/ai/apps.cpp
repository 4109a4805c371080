/*
 * Keeps the list of AI apps and their vault rights in the drive's settings. Each command takes the
 * drive from the state and answers with an error when there is none; changes run inside
 * `edit_config`, where a refused change comes back as the command's error. Adding, revoking and
 * removing are logged once the edit has succeeded. `set_vault_access` changes only the settings
 * value it is given, so saving is left to its caller, and it compares parsed paths, which leaves
 * entries that don't parse in place.
 */
#include "pemrik_desktop/commands/ai/apps.hpp"

#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"


#include <algorithm>

namespace pemrik_desktop {
namespace {

namespace config = pemrik_core::config;
namespace activity = pemrik_core::activity;
namespace vpath = pemrik_core::vpath;
using pemrik_core::Error;

// How many of the newest log entries `last_used` looks through.
constexpr std::size_t kLastUsedWindow = 5000;

// The entry's path, or none when it doesn't parse (such entries are never touched).
std::optional<vpath::VPath> parsed(const std::string& entry) {
  auto path = vpath::parse(entry);
  if (!path) return std::nullopt;
  return *path;
}

// True just for an entry that parses to the root, so a broken entry is never taken for the whole
// drive and erased as such.
bool whole_drive(const std::string& entry) {
  auto path = parsed(entry);
  return path && path->is_root();
}

// Covers the vault's own entry and the folders below it, with letter case folded. A root entry
// doesn't count, although it reaches the vault; `set_vault_access` deals with those separately.
bool inside(const std::string& entry, const vpath::VPath& vault) {
  auto path = parsed(entry);
  return path && !path->is_root() && vpath::starts_with_folded(*path, vault);
}

void log(const pemrik_core::Drive& drive, std::string tool, std::string detail) {
  // The change is made; a log that can't be written doesn't undo it.
  (void)activity::record(drive, activity::Event::owner(std::move(tool), std::move(detail), {}));
}

std::expected<nlohmann::ordered_json, std::string> ai_apps(const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  auto entries = activity::newest(drive, kLastUsedWindow);
  if (!entries) return std::unexpected(err(entries.error()));
  auto list = nlohmann::ordered_json::array();
  for (const auto& app : settings->client) {
    // Stays null when the app has no entry in the window, so an app last active before the newest
    // 5000 entries shows as having no last use.
    nlohmann::ordered_json last_used;
    // Walks from the back and stops at the first match, which relies on the entries running from
    // oldest to newest.
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry)
      if (entry->client == app.id) {
        last_used = entry->at;
        break;
      }
    list.push_back({{"id", app.id},
                    {"name", app.name},
                    {"allow", app.allow},
                    {"deny", app.deny},
                    {"write", app.write},
                    {"notes", app.notes ? nlohmann::ordered_json(*app.notes) : nlohmann::ordered_json()},
                    {"last_used", last_used}});
  }
  return list;
}

Answer list_apps(AppState& state) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto apps = ai_apps(*drive);
  if (!apps) return Answer::error(apps.error());
  return json_answer(*apps);
}

Answer add_app(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& name = args.get<std::string>("name");
  auto id = app_id_from(name);
  if (!id) return Answer::error("Give the app a name with some letters or numbers.");
  // The duplicate check is inside the edit, so it sees the same settings the new app is added to.
  // It compares ids, not names: "My App" and "my-app!" both give "my-app", so the second is
  // refused.
  auto added = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    for (const auto& app : settings.client)
      if (app.id == *id) return std::unexpected(Error(pemrik_core::error::NotAllowed{name + " is already in the list."}));
    config::ClientDef app;
    app.id = *id;
    // Cuts white space at both ends only: "  My App " has first 2 and last 7, which keeps the 6
    // characters "My App".
    auto first = name.find_first_not_of(" \t\n\r\f\v");
    auto last = name.find_last_not_of(" \t\n\r\f\v");
    app.name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    settings.client.push_back(std::move(app));
    return {};
  });
  if (!added) return Answer::error(err(added.error()));
  log(*drive, "add_app", "Added AI app " + *id);
  return Answer::value(json_string(*id));
}

Answer set_vault_access_command(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  auto changed = drive->edit_config([&](config::Config& settings) {
    return set_vault_access(settings, args.get<std::string>("app"), args.get<std::string>("vault"),
                            args.get<std::string>("access"));
  });
  if (!changed) return Answer::error(err(changed.error()));
  return Answer::null();
}

Answer revoke_app(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& app = args.get<std::string>("app");
  auto revoked = drive->edit_config([&](config::Config& settings) { return pemrik_core::access::revoke_app(settings, app); });
  if (!revoked) return Answer::error(err(revoked.error()));
  log(*drive, "revoke_app", "Revoked access for " + app);
  return Answer::null();
}

Answer remove_app(AppState& state, const Arguments& args) {
  auto drive = state.drive();
  if (!drive) return Answer::error(drive.error());
  const auto& app = args.get<std::string>("app");
  // An id that isn't in the list erases nothing and is no error; the command goes on as for a
  // listed app.
  auto removed = drive->edit_config([&](config::Config& settings) -> pemrik_core::Status {
    std::erase_if(settings.client, [&](const config::ClientDef& client) { return client.id == app; });
    return {};
  });
  if (!removed) return Answer::error(err(removed.error()));
  // The app's web key goes with it, so a later app of the same id never inherits it.
  (void)state.secrets->remove("web-link:" + app);
  log(*drive, "remove_app", "Removed AI app " + app);
  return Answer::null();
}

}  // namespace

std::optional<std::string> app_id_from(std::string_view name) {
  const std::string lowered = pemrik_core::unicode::lower(name);
  // Each character that isn't an ASCII letter or digit is a separator; a UTF-8 character's
  // continuation bytes belong to the separator its lead byte made.
  std::string id;
  // Remembers a separator without writing it. The dash is added only when another letter or digit
  // follows, so the loop makes no leading, trailing or double dash: "My  App 2!" gives "my-app-2"
  // and "Café 3" gives "caf-3".
  bool separator = false;
  for (unsigned char c : lowered) {
    if ((c & 0xC0) == 0x80) continue;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (separator && !id.empty()) id += '-';
      separator = false;
      id += static_cast<char>(c);
    } else {
      separator = true;
    }
  }
  // The id is pure ASCII, so the cut can't split a character. Names whose ids share the first 40
  // characters end up with the same id, and `add_app` refuses the second.
  if (id.size() > 40) id.resize(40);
  if (id.empty()) return std::nullopt;
  return id;
}

pemrik_core::Status set_vault_access(config::Config& settings, std::string_view app, std::string_view vault,
                                     std::string_view access) {
  auto vault_path = vpath::join(vpath::VPath(), vault);
  if (!vault_path) return std::unexpected(vault_path.error());
  std::vector<std::string> vaults;
  for (const auto& def : settings.vault) vaults.push_back(def.id);
  auto client = std::ranges::find(settings.client, app, &config::ClientDef::id);
  if (client == settings.client.end()) return std::unexpected(Error(pemrik_core::error::NotAllowed{"That app was removed."}));
  // The vault must match a configured id exactly, while the path comparisons further down ignore
  // letter case.
  if (std::ranges::find(vaults, vault) == vaults.end())
    return std::unexpected(Error(pemrik_core::error::UnknownVault{std::string(vault)}));
  if (access != "none" && access != "read" && access != "write")
    return std::unexpected(Error(pemrik_core::error::NotAllowed{pemrik_core::error::quote(access) + " isn't none, read or write"}));

  // Changes start here. Every refusal is above this line, so a failed call leaves the settings as
  // they were.
  pemrik_core::access::forget_revoked(*client);
  auto& allow = client->allow;
  // A whole-drive entry is spread into one entry per vault, so that a single vault can be changed
  // without touching the others. With vaults home and work, "/" becomes "/home" and "/work"; for
  // "none" on work the next step drops "/work" and "/home" remains.
  if (std::ranges::any_of(allow, whole_drive)) {
    std::erase_if(allow, whole_drive);
    for (const auto& id : vaults) allow.push_back("/" + id);
  }
  // Entries for folders inside the vault go as well, so "/work/plans" doesn't survive a change to
  // work. Clearing both lists first also prevents duplicates and takes away an old write right
  // when the new access is "read".
  std::erase_if(allow, [&](const std::string& entry) { return inside(entry, *vault_path); });
  std::erase_if(client->write, [&](const std::string& entry) { return inside(entry, *vault_path); });
  auto& deny = client->deny;
  // Opening one vault under a whole-drive denial keeps the others denied: with home and work,
  // opening work turns "/" into "/home". For "none" the "/" can stay, since it already covers the
  // vault.
  if (access != "none" && std::ranges::any_of(deny, whole_drive)) {
    std::erase_if(deny, whole_drive);
    for (const auto& id : vaults)
      if (id != vault) deny.push_back("/" + id);
  }
  // Removes only denials of the vault itself, at depth 1. A deeper one such as "/work/private"
  // stays, so opening the vault doesn't open a folder that was closed on its own.
  const auto folded = vpath::fold(vault_path->names().front());
  std::erase_if(deny, [&](const std::string& entry) {
    auto path = parsed(entry);
    return path && path->depth() == 1 && vpath::fold(path->names().front()) == folded;
  });
  // Write access needs the path in both lists, read access only in `allow`. "none" adds nothing:
  // the vault is closed by having no `allow` entry left.
  if (access == "write") {
    allow.push_back(vault_path->str());
    client->write.push_back(vault_path->str());
  } else if (access == "read") {
    allow.push_back(vault_path->str());
  } else if (client->notes) {
    // Only closing the vault clears a notes folder inside it; otherwise the app would keep its
    // notes place in a vault it can no longer use. Notes elsewhere, or a path that doesn't parse,
    // are left alone.
    auto notes = parsed(*client->notes);
    if (notes && vpath::starts_with_folded(*notes, *vault_path)) client->notes.reset();
  }
  return {};
}

void add_app_commands(Bodies& bodies) {
  bodies.add("list_apps", {[](Desktop& desktop, const Arguments&) { return list_apps(desktop.state()); }});
  bodies.add("add_app", {[](Desktop& desktop, const Arguments& args) { return add_app(desktop.state(), args); }});
  bodies.add("set_vault_access",
             {[](Desktop& desktop, const Arguments& args) { return set_vault_access_command(desktop.state(), args); }});
  bodies.add("revoke_app", {[](Desktop& desktop, const Arguments& args) { return revoke_app(desktop.state(), args); }});
  bodies.add("remove_app", {[](Desktop& desktop, const Arguments& args) { return remove_app(desktop.state(), args); }});
}

}  // namespace pemrik_desktop
