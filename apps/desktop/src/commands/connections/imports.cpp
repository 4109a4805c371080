#include "pemrik_desktop/commands/connections/imports.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/connections/links.hpp"
#include "pemrik_desktop/connection_records.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/ingest/folder.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_sync/report.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>

namespace pemrik_desktop {
namespace {

using pemrik_core::filing::Report;

Answer connectors(Desktop& desktop, const Arguments&) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  auto settings = drive->config();
  if (!settings) return Answer::error(err(settings.error()));
  auto list = nlohmann::ordered_json::array();
  for (const auto& row : pemrik_core::connectors::all()) {
    // An account filed under several folders (a Takeout's products) is named once per vault.
    std::vector<std::pair<std::string, std::string>> accounts;
    for (const auto& vault : settings->vault)
      for (const auto service : pemrik_core::connectors::account_folders(row)) {
        auto folder = pemrik_core::vpath::parse("/" + vault.id + "/" + std::string(service));
        if (!folder) continue;
        auto listed = pemrik_core::tools::ls(*drive, pemrik_core::Access::owner(), *folder);
        if (!listed) continue;
        for (const auto& entry : *listed) {
          std::pair<std::string, std::string> account{vault.id, entry.name};
          if (entry.kind == pemrik_core::walk::Kind::Folder && std::ranges::find(accounts, account) == accounts.end())
            accounts.push_back(std::move(account));
        }
      }
    list.push_back(connector_view(row, accounts));
  }
  return json_answer(list);
}

void progress(Desktop& desktop, std::string account, std::string_view service, std::string phase, std::uint64_t done) {
  pemrik_sync::Progress step{std::move(account), std::string(service), std::move(phase), done, done};
  (void)desktop.app().emit("sync-progress", step.json());
}

// A folder copied into /{vault}/local under a free name.
std::expected<Report, std::string> copy_folder(const pemrik_core::Drive& drive, const std::string& source,
                                               const std::string& vault) {
  std::error_code failed;
  auto canonical = std::filesystem::canonical(source, failed);
  if (failed) return std::unexpected(err(failed));
  auto parent = pemrik_core::vpath::parse("/" + vault + "/local");
  if (!parent) return std::unexpected(err(parent.error()));
  auto destination = pemrik_core::ingest::folder::free_destination(drive, *parent, folder_name(source), canonical);
  if (!destination) return std::unexpected(err(destination.error()));
  auto report = pemrik_core::ingest::folder::import_folder(drive, source, *destination);
  if (!report) return std::unexpected(err(report.error()));
  return *report;
}

std::expected<nlohmann::ordered_json, std::string> import_body(Desktop& desktop, const pemrik_core::Drive& drive,
                                                               const Arguments& args) {
  const auto& id = args.get<std::string>("connector");
  const auto& source = args.get<std::string>("source");
  const auto& vault = args.get<std::string>("vault");
  const std::string account = args.maybe<std::string>("account").value_or("");
  const auto* row = pemrik_core::connectors::find(id);
  if (!row) return std::unexpected("unknown connector " + pemrik_core::error::quote(id));
  const std::string name(row->name);
  progress(desktop, account, id, "Reading " + name + " export", 0);
  std::expected<Report, std::string> report;
  if (id == "folder") {
    report = copy_folder(drive, source, vault);
  } else {
    std::optional<std::string> named;
    if (auto trimmed = pemrik_core::unicode::trim(account); !trimmed.empty()) named = std::string(trimmed);
    auto imported = pemrik_core::connectors::import(drive, id, source, pemrik_core::filing::Target{vault, named});
    if (imported) report = *imported;
    else report = std::unexpected(err(imported.error()));
  }
  if (!report) return std::unexpected(report.error());
  const std::string summary = report->summary(row->unit.first, row->unit.second);
  auto root = pemrik_core::vpath::parse("/" + vault);
  if (!root) return std::unexpected(err(root.error()));
  (void)pemrik_core::activity::record(
      drive, pemrik_core::activity::Event::owner("import", "Finished importing " + name + " into " + vault + ": " + summary, {*root}));
  progress(desktop, account, id, "Finished importing " + name, report->added + report->updated);
  (void)desktop.app().emit("sync-done", json_string(summary));
  return nlohmann::ordered_json{{"summary", summary}, {"report", nlohmann::ordered_json::parse(report->json())}};
}

Answer import_data(Desktop& desktop, const Arguments& args) {
  auto drive = desktop.state().drive();
  if (!drive) return Answer::error(drive.error());
  if (!desktop.state().picked.lock()->contains(args.get<std::string>("source")))
    return Answer::error("Choose the export with the File… or Folder… button.");
  auto work = desktop.state().work.lock();
  std::expected<nlohmann::ordered_json, std::string> outcome;
  try {
    outcome = import_body(desktop, *drive, args);
  } catch (const std::exception& e) {
    outcome = std::unexpected(err(e));
  }
  if (!outcome) {
    (void)desktop.app().emit("sync-done", json_string(outcome.error()));
    return Answer::error(outcome.error());
  }
  return json_answer(*outcome);
}

}  // namespace

void add_import_commands(Bodies& bodies) {
  bodies.add("connectors", {connectors, true});
  bodies.add("import_data", {import_data, true});
}

}  // namespace pemrik_desktop
