#include "pemrik_desktop/commands/connections/connection_records.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_desktop {

nlohmann::ordered_json connector_view(const pemrik_core::connectors::Connector& row,
                                      const std::vector<std::pair<std::string, std::string>>& accounts) {
  auto view = nlohmann::ordered_json::parse(pemrik_core::connectors::to_json(row));
  auto pairs = nlohmann::ordered_json::array();
  for (const auto& [vault, folder] : accounts) pairs.push_back({vault, folder});
  view["accounts"] = std::move(pairs);
  view["importable"] = pemrik_core::connectors::importable(row);
  return view;
}

nlohmann::ordered_json connection_details(const AccountState& account) {
  auto folders = nlohmann::ordered_json::array();
  for (const auto& folder : account.folders) folders.push_back(folder.str());
  return {{"key", account.key},
          {"paused", account.paused},
          {"files", account.files},
          {"bytes", account.bytes},
          {"folders", std::move(folders)},
          {"problem", account.problem ? nlohmann::ordered_json(*account.problem) : nlohmann::ordered_json()}};
}

nlohmann::ordered_json link_info(const pemrik_core::config::Link& link) {
  auto mount = link.mount_path();
  std::string path = mount ? mount->str() : "/" + link.vault + "/" + link.name;
  if (link.kind == pemrik_core::config::LinkKind::Folder) return {{"path", path}, {"kind", "folder"}, {"target", link.path}};
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"chrome", "Chrome"}, {"chromium", "Chromium"}, {"brave", "Brave"}, {"edge", "Edge"}, {"firefox", "Firefox"}};
  std::string target = "Browser";
  for (auto [word, name] : kNames)
    if (link.browser && *link.browser == word) target = name;
  return {{"path", path}, {"kind", "browser"}, {"target", target}};
}

std::vector<std::pair<std::string, std::optional<std::string>>> live_accounts(
    const pemrik_core::config::Config& settings, std::string_view service,
    const std::function<std::optional<std::string>(std::string_view key)>& workspace_of) {
  std::vector<std::pair<std::string, std::optional<std::string>>> accounts;
  for (const auto& connection : settings.connection)
    if (connection.provider == service)
      accounts.emplace_back(connection.account,
                            workspace_of(std::string(service) + ":" + pemrik_core::unicode::lower(connection.account)));
  return accounts;
}

}  // namespace pemrik_desktop
