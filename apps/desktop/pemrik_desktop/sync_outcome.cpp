/*
 * Keeps one JSON record per drive and key, and reads it back as a problem line if the last run
 * failed. Writer and reader meet only in the file that `path` names. Neither reports errors: a
 * failed write is dropped, and a record that doesn't parse or lacks a field counts as no problem.
 */
#include "pemrik_desktop/sync_outcome.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pemrik_desktop {

std::filesystem::path SyncOutcome::path(const pemrik_core::Drive& drive, std::string_view key) {
  return drive.state_dir() / ("last sync " + pemrik_core::naming::sanitize(pemrik_core::unicode::lower(key), 150) + ".json");
}

void SyncOutcome::remember(const pemrik_core::Drive& drive, std::string_view key, bool ok, std::string_view line) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  nlohmann::ordered_json record{{"at", pemrik_core::calendar::rfc3339_local(now.count())}, {"ok", ok}, {"line", std::string(line)}};
  // With the default handler, `dump` would throw on a line that isn't valid UTF-8.
  const auto text = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const auto target = path(drive, key);
  auto temporary = target;
  // Lies beside the target, so the rename stays in one folder: "x.json" is written as "x.json.tmp"
  // first.
  temporary.replace_extension("json.tmp");
  // A first sync may fail before anything else wrote a state: its line is kept all the same.
  std::error_code failed;
  std::filesystem::create_directories(target.parent_path(), failed);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << text;
    // Flushing brings out write errors while the earlier record is still untouched, and the end of
    // the scope closes the file before the rename.
    if (!out.flush()) return;
  }
  std::filesystem::rename(temporary, target, failed);
  if (failed) std::filesystem::remove(temporary, failed);
}

std::optional<std::string> SyncOutcome::problem(const pemrik_core::Drive& drive, std::string_view key) {
  std::ifstream in(path(drive, key), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The `false` turns exceptions off; broken text gives a discarded value instead.
  const auto record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  const auto at = record.find("at");
  const auto ok = record.find("ok");
  const auto line = record.find("line");
  if (at == record.end() || !at->is_string() || ok == record.end() || !ok->is_boolean() || line == record.end() ||
      !line->is_string())
    return std::nullopt;
  if (ok->get<bool>()) return std::nullopt;
  return line->get<std::string>();
}

}  // namespace pemrik_desktop
