// The one way the cloud copy of a drive reaches the place that keeps it: a flat set of
// objects named by 64 hex digits, in a bucket or in a local folder standing in for one.
// Push, pull, sync, pairing and the originals kept in the cloud all hold an `ObjectStore`.
#pragma once

#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::cloud_store {

inline constexpr std::string_view kManifestName = "a4cf2f70f6594e100d4f47d230cd067b66a7c2680dc083b99e7f96df0c548508";
inline constexpr std::string_view kDeviceManifestPrefix = "78e9cdd6025a4bad9189248d72e7baae";
inline constexpr std::string_view kPairingPrefix = "93b02fbe0a0cb948a4354ed071eb0039";

inline constexpr std::string_view kInvalidObjectName = "The cloud object name is invalid.";
inline constexpr std::string_view kNotVerified = "The cloud copy could not be verified. Your drive has not been moved.";

// What a store reports about one stored object. `hash` is the SHA-256 of the stored bytes in
// lowercase hex, or empty when the store listed names and sizes only.
struct Object {
  std::string key;
  std::uint64_t size = 0;
  std::string hash;
  bool operator==(const Object&) const = default;
};

// The Object of a name and the bytes stored under it.
Object object(std::string_view name, std::string_view bytes);
// JSON form {"key", "size", "hash"}; reading needs all three and ignores other keys.
nlohmann::ordered_json to_json(const Object& object);
Result<Object> object_from_json(const nlohmann::json& value);

// Whether a text is an object name: exactly 64 hex digits of either case.
bool is_object_name(std::string_view name);

// A store of objects. Opened for one piece of work and dropped at its end; every operation
// answers a value or a core error, and a missing object is `NotFound` carrying its name.
struct ObjectStore {
  virtual ~ObjectStore() = default;
  // Stores the object, replacing any of that name.
  virtual Status put(std::string_view name, std::string_view bytes) = 0;
  // Stores the object and makes sure the store now holds exactly these bytes.
  virtual Status put_verified(std::string_view name, std::string_view bytes) = 0;
  virtual Result<Bytes> get(std::string_view name) = 0;
  // The objects whose names begin with the prefix; `hash` may be left empty.
  virtual Result<std::vector<Object>> inventory(std::string_view prefix) { return list(prefix); }
  // The same with `hash` always filled.
  virtual Result<std::vector<Object>> list(std::string_view prefix) = 0;
  // Removes the object; one that does not exist counts as removed.
  virtual Status remove(std::string_view name) = 0;
  // Whether several threads may call the store at once; otherwise callers take turns.
  virtual bool concurrent() const { return false; }
};

// A folder on this computer standing in for a bucket: one file per object, named by the
// object name, written whole through a temporary sibling and a rename.
class StandIn final : public ObjectStore {
public:
  // Creates the folder and any missing parents.
  static Result<StandIn> create(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  // The real file of one object, after the name and link checks.
  Result<std::filesystem::path> path(std::string_view name) const;

  Status put(std::string_view name, std::string_view bytes) override;
  Status put_verified(std::string_view name, std::string_view bytes) override;
  Result<Bytes> get(std::string_view name) override;
  Result<std::vector<Object>> inventory(std::string_view prefix) override;
  Result<std::vector<Object>> list(std::string_view prefix) override;
  Status remove(std::string_view name) override;
  bool concurrent() const override { return true; }

private:
  explicit StandIn(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace pemrik_core::cloud_store
