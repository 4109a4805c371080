// What each file's status (device, inode, size, modification and change times) was when a
// snapshot last read it for the cloud copy, kept in the drive's private folder beside
// `cloud.json`. The next snapshot takes a file whose status is the same from the last copy
// without reading it again. Snapshot and `still_local` read it; push and sync write it.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::cloud {

// The record's file in `.pemrik`, never part of a copy.
inline constexpr std::string_view kStatusesRecord = "cloud-status.json";

struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  // The SHA-256 of the content as it was read with this status.
  std::string hash;
  bool operator==(const FileStatus&) const = default;
};

// A status compares with another without its hash.
bool same_status(const FileStatus& a, const FileStatus& b);
FileStatus status_of(const disk::Metadata& metadata, std::string hash = {});

struct Statuses {
  // Which copy's pieces the record speaks of: a keyed hash of the naming key, never the key.
  std::string key;
  std::map<std::string, FileStatus, std::less<>> files;
};

// The record's key text for a naming key.
std::string statuses_key(const cloud_store::Key& naming);

// A status may stand for the content only once its change time is that far behind the start
// of the read: a write in the same tick of the file system's clock leaves the times as they
// were, so a file changed just before its reading is read again next time. Two seconds covers
// the coarsest clock a drive's file system keeps (FAT's).
inline constexpr std::int64_t kSettledNs = 2'000'000'000;

// The record of the drive when it belongs to this key; none when it is missing, damaged or
// another key's: it is only a shortcut, so a bad one is read past, never fatal.
std::optional<Statuses> read_statuses(const Drive& drive, std::string_view key);
Status write_statuses(const Drive& drive, const Statuses& statuses);

}  // namespace pemrik_core::cloud
