// The cloud copy's record of one file (`SavedFile`) and the lookup of a drive path in the
// manifest this computer last uploaded or synced (`cloud.json`). The originals kept in the
// cloud copy and the storage totals read these records.
#pragma once

#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pemrik_core::cloud_store {

struct SavedFile {
  // The drive path without its leading slash.
  std::string path;
  std::uint64_t size = 0;
  // Whole seconds since 1970.
  std::int64_t modified = 0;
  // Lowercase-hex SHA-256 of the plain content.
  std::string hash;
  bool directory = false;
  std::vector<Object> objects;
  bool text = false;
  bool operator==(const SavedFile&) const = default;
};

nlohmann::ordered_json to_json(const SavedFile& file);
// Every key but `text` is required; unknown keys are ignored.
Result<SavedFile> saved_file_from_json(const nlohmann::json& value);

// The reading failure of a drive copy's record.
Error json_error(std::string_view reason);

// The record of a drive path in `.pemrik/cloud.json`; none when the file or the path is missing.
Result<std::optional<SavedFile>> saved_file(const Drive& drive, const VPath& path);

}  // namespace pemrik_core::cloud_store
