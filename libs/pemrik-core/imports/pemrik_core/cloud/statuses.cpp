/*
 * Keeps the record of file statuses as a JSON file and reads it back. Reading answers any doubt
 * with no record at all, while writing reports its errors. Both find the file through the same
 * path helper and stop when no_links refuses that path. A record comes back only for the key text
 * it was written with.
 */
#include "pemrik_core/cloud/statuses.hpp"

#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/files.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::cloud {

namespace fs = std::filesystem;

namespace {

// The key text is made from this label, so changing it makes the records already on disk read as
// another key's.
constexpr std::string_view kKeyLabel = "cloud file statuses";

fs::path record_path(const Drive& drive) { return drive.program_folder() / std::string(kStatusesRecord); }

}  // namespace

bool same_status(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns;
}

FileStatus status_of(const disk::Metadata& metadata, std::string hash) {
  // Seconds and nanoseconds become one count: 12 s and 5 ns give 12'000'000'005.
  return FileStatus{metadata.device, metadata.inode, metadata.size,
                    metadata.modified_seconds * 1'000'000'000 + metadata.modified_nanos, metadata.changed_ns,
                    std::move(hash)};
}

std::string statuses_key(const cloud_store::Key& naming) { return cloud_store::content_name(naming, kKeyLabel); }

std::optional<Statuses> read_statuses(const Drive& drive, std::string_view key) {
  if (!drive.is_open()) return std::nullopt;
  const fs::path target = record_path(drive);
  if (!cloud_store::no_links(drive.root(), target)) return std::nullopt;
  auto text = files::read_whole(target);
  if (!text || !*text) return std::nullopt;
  // With exceptions off, text that isn't JSON parses to a discarded value, which is no object and
  // so falls out at the next test.
  const auto value = nlohmann::json::parse(**text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto found_key = value.find("key");
  const auto found_files = value.find("files");
  if (found_key == value.end() || !found_key->is_string() || *found_key != key) return std::nullopt;
  if (found_files == value.end() || !found_files->is_array()) return std::nullopt;
  Statuses out;
  out.key = std::string(key);
  // Each file is [path, device, inode, size, modified ns, changed ns, hash].
  for (const auto& row : *found_files) {
    // One malformed row drops the whole record, not just that file.
    if (!row.is_array() || row.size() != 7 || !row[0].is_string() || !row[6].is_string()) return std::nullopt;
    for (int i : {1, 2, 3})
      if (!row[i].is_number_unsigned()) return std::nullopt;
    // Times may be negative, for dates before 1970, while the ids and the size above must be
    // unsigned, so -1 or 1.5 fails there.
    for (int i : {4, 5})
      if (!row[i].is_number_integer()) return std::nullopt;
    out.files.insert_or_assign(row[0].get<std::string>(),
                               FileStatus{row[1].get<std::uint64_t>(), row[2].get<std::uint64_t>(), row[3].get<std::uint64_t>(),
                                          row[4].get<std::int64_t>(), row[5].get<std::int64_t>(), row[6].get<std::string>()});
  }
  return out;
}

Status write_statuses(const Drive& drive, const Statuses& statuses) {
  if (!drive.is_open()) return fail(error::Closed{});
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [path, status] : statuses.files)
    files.push_back(nlohmann::json::array(
        {path, status.device, status.inode, status.size, status.modified_ns, status.changed_ns, status.hash}));
  const nlohmann::json record = {{"key", statuses.key}, {"files", std::move(files)}};
  const fs::path target = record_path(drive);
  if (auto ok = cloud_store::no_links(drive.root(), target); !ok) return ok;
  // Replacing bytes that aren't UTF-8 keeps dump from throwing on a path in another encoding.
  return files::write_atomic(target, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             files::Privacy::Private);
}

}  // namespace pemrik_core::cloud
