/*
 * Builds the default exclusion list once and turns a settings record into JSON with a fixed key
 * order.
 */
#include "pemrik_core/whole_mac.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::whole_mac {

const std::vector<std::string>& default_exclusions() {
  // Made on the first call and returned by reference; each default Settings copies it, so editing
  // one record's exclusions leaves the defaults alone.
  static const std::vector<std::string> patterns = {
      "Library", "*.photoslibrary", "Trash", "$RECYCLE.BIN", "node_modules", "target", "build",
      "dist", "cache", "caches", "__pycache__", "venv", "*.vmwarevm", "*.pvm", "*.vmdk",
      "*.vdi", "*.vhd", "*.vhdx", "*.img", "*.ova", "*.ovf", "*.qcow2", "*.iso", "*.dmg",
      "*.sparsebundle", "*.sparseimage", "*.keychain", "*.keychain-db", "*.kdbx", "*.1pux",
      "*.p12", "*.pfx", "*.pem"};
  return patterns;
}

nlohmann::ordered_json to_json(const Settings& settings) {
  // An ordered object keeps keys in the order assigned below, where a plain json object would sort
  // them.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["whole_mac"] = settings.whole_mac;
  out["owns_vault"] = settings.owns_vault;
  out["exclusions"] = settings.exclusions;
  return out;
}

}  // namespace pemrik_core::whole_mac
