#include "pemrik_desktop/commands/connections/imports.hpp"

#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/connections/links.hpp"
#include "pemrik_desktop/commands/connections/connection_records.hpp"
#include "pemrik_desktop/desktop.hpp"
#include "pemrik_desktop/errors.hpp"
#include "pemrik_desktop/reply.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/activity.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/ingest/folder.hpp"
#include "pemrik_core/tools/ls.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include "pemrik_sync/report.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>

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

// The counts of a running import, sent as "sync-progress" as the writers file (the drive's
// filing watch): once the first file is in, then at most four times a second, so a large
// export keeps the line moving without flooding the window. The total is not known ahead.
// Told from every thread the import writes on.
class Tally {
public:
  static constexpr std::chrono::milliseconds kEvery{250};

  // The events name the account and the connector as the import's first event does.
  Tally(Desktop& desktop, std::string account, std::string service, const pemrik_core::connectors::Connector& row)
      : desktop_(desktop), account_(std::move(account)), service_(std::move(service)), row_(row) {}

  void operator()(const pemrik_core::Drive::Filed& step) {
    files_ += step.added + step.updated;
    bytes_ += step.bytes_written;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now < next_.load(std::memory_order_relaxed)) return;
    // One thread sends; the others' counts go with the next event or the final one.
    const std::unique_lock sending(sending_, std::try_to_lock);
    if (!sending || now < next_.load()) return;
    next_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kEvery).count();
    const std::uint64_t files = files_, bytes = bytes_;
    const auto unit = files == 1 ? row_.unit.first : row_.unit.second;
    pemrik_sync::Progress step_line{account_, service_,
                                    "Reading " + std::string(row_.name) + " export: " + pemrik_core::format::count(files) +
                                        " " + std::string(unit) + " so far, " + pemrik_core::format::bytes(bytes) +
                                        " written",
                                    files, 0};
    (void)desktop_.app().emit("sync-progress", step_line.json());
  }

private:
  Desktop& desktop_;
  const std::string account_, service_;
  const pemrik_core::connectors::Connector& row_;
  std::atomic<std::uint64_t> files_ = 0, bytes_ = 0;  // files added or updated, bytes written
  std::atomic<std::chrono::steady_clock::rep> next_ = 0;  // when the next event may go
  std::mutex sending_;
};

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

std::expected<nlohmann::ordered_json, std::string> import_body(Desktop& desktop, pemrik_core::Drive drive,
                                                               const Arguments& args) {
  const auto& id = args.get<std::string>("connector");
  const auto& source = args.get<std::string>("source");
  const auto& vault = args.get<std::string>("vault");
  const std::string account = args.maybe<std::string>("account").value_or("");
  const auto* row = pemrik_core::connectors::find(id);
  if (!row) return std::unexpected("unknown connector " + pemrik_core::error::quote(id));
  const std::string name(row->name);
  progress(desktop, account, id, "Reading " + name + " export", 0);
  // Shared with the watch, which the drive's copies keep; every writer is done when the
  // importer returns.
  auto tally = std::make_shared<Tally>(desktop, account, id, *row);
  drive.watch_filing([tally](const pemrik_core::Drive::Filed& step) { (*tally)(step); });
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
  drive.watch_filing({});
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
