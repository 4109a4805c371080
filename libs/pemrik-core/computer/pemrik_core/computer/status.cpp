/*
 * Gathers one snapshot of the whole-computer mode and turns it into JSON. The settings say which
 * folders to report, one shared file list gives their counts and sizes, the index gives the time
 * of the last scan, and the progress is whatever a scan last published. A failure to read the
 * settings or the index fails the whole answer.
 */
#include "pemrik_core/computer/status.hpp"

#include "pemrik_core/computer/listed.hpp"
#include "pemrik_core/photos/index.hpp"
#include "pemrik_core/photos/model.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::computer {

Result<ModeStatus> status(const Drive& drive) {
  auto settings = drive.config();
  if (!settings) return fail(settings.error());
  auto db = open(drive);
  if (!db) return fail(db.error());
  // The current cached list spares a walk over all linked folders; `checked_files` does that walk
  // only when there is none.
  auto files = cached_checked_files(drive);
  if (!files) files = checked_files(drive);
  ModeStatus out;
  out.settings = settings->reading;
  auto last = db->prepare("SELECT at FROM scans WHERE mount=?1");
  if (!last) return fail(last.error());
  for (const auto& link : settings->link) {
    if (link.vault != kVault) continue;
    auto at = link.mount_path();
    if (!at) return fail(at.error());
    FolderStatus folder{.link = link, .bytes = 0, .files = 0, .last_scan = std::nullopt};
    for (const auto& item : *files) {
      // Folders in the list add nothing. A file counts for each link whose mount path it lies
      // under.
      if (!item.metadata.is_file() || !vpath::starts_with(item.path, *at)) continue;
      ++folder.files;
      folder.bytes += item.metadata.size;
    }
    // One statement serves every link, so it is reset before the next path is bound.
    last->reset();
    last->bind(1, at->str());
    auto row = last->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto text = last->text(0);
      if (!text) return fail(text.error());
      // A scan first inserts the row with an empty time and fills it in only when it finishes, so
      // empty text means no scan has completed yet.
      if (!text->empty()) folder.last_scan = std::move(*text);
    }
    out.folders.push_back(std::move(folder));
  }
  out.progress = published(drive).value_or(Progress{});
  out.photos_searchable = photos::linked_count(drive);
  out.photo_search = photos::enabled(drive);
  // With photo search off, the model stays "missing" with no failure, which becomes null in the
  // JSON.
  if (out.photo_search) {
    const auto model = photos::model_state();
    out.photo_model = photos::state_name(model.kind);
    out.photo_model_failure = model.failure;
  }
  return out;
}

nlohmann::ordered_json to_json(const FolderStatus& folder) {
  nlohmann::ordered_json last = nullptr;
  if (folder.last_scan) last = *folder.last_scan;
  return nlohmann::ordered_json{{"link", config::to_json(folder.link)},
                                {"bytes", folder.bytes},
                                {"files", folder.files},
                                {"last_scan", std::move(last)}};
}

nlohmann::ordered_json to_json(const ModeStatus& status) {
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const auto& folder : status.folders) folders.push_back(to_json(folder));
  return nlohmann::ordered_json{{"settings", config::to_json(status.settings)},
                                {"folders", std::move(folders)},
                                {"progress", to_json(status.progress)},
                                {"photos_searchable", status.photos_searchable},
                                {"photo_search", {{"on", status.photo_search},
                                                  {"model", status.photo_model},
                                                  {"failure", status.photo_model_failure.empty()
                                                                  ? nlohmann::ordered_json(nullptr)
                                                                  : nlohmann::ordered_json(status.photo_model_failure)}}}};
}

}  // namespace pemrik_core::computer
