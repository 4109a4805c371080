/*
 * Turns manifests into JSON and back, and assembles the current one from the sealed objects in a
 * store. Decoding runs in a fixed order: unseal, parse the shape, check the version, then check
 * the paths and piece names. The main manifest and those of the devices each pass through it
 * before being merged into one, and restoring and the key check build on that result. Two small
 * functions at the end give the key and the object name for content pieces.
 */
#include "pemrik_core/cloud_store/manifest.hpp"

#include "pemrik_core/cloud_store/changes.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/json_text.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <utility>

namespace pemrik_core::cloud_store {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

Error wrong_type(std::string_view what) { return json_error(std::string(what) + " has a value of the wrong type"); }

// The file may be missing or null, and both leave change.file empty; the other three fields are
// required.
Result<Change> change_from_json(const json& value) {
  if (!value.is_object()) return fail(wrong_type("a change"));
  for (const char* key : {"clock", "at", "device"})
    if (!value.contains(key)) return fail(json_error(std::string("missing field `") + key + "` in a change"));
  const auto& clock = value["clock"];
  const auto& at = value["at"];
  // A positive integer above the signed 64-bit range arrives as unsigned and would turn negative
  // in the conversion below, so 9223372036854775808 is refused here. Negative times are accepted.
  if (!clock.is_object() || !at.is_number_integer() || !value["device"].is_string() ||
      (at.is_number_unsigned() && at.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    return fail(wrong_type("a change"));
  Change change;
  for (const auto& [device, count] : clock.items()) {
    if (!count.is_number_unsigned()) return fail(wrong_type("a change's clock"));
    change.clock.emplace(device, count.get<std::uint64_t>());
  }
  change.at = at.get<std::int64_t>();
  change.device = value["device"].get<std::string>();
  if (auto file = value.find("file"); file != value.end() && !file->is_null()) {
    auto saved = saved_file_from_json(*file);
    if (!saved) return fail(saved.error());
    change.file = std::move(*saved);
  }
  return change;
}

// Manifests of tens of thousands of files are written on every sync, so they are written
// here directly, byte for byte as the JSON library writes them.
template <typename Number>
void append_number(std::string& out, Number number) {
  // A 64-bit integer takes at most 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not read.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// Each literal closes one field and opens the next, commas included, so adding or moving a field
// means changing its neighbours too.
void append_file(std::string& out, const SavedFile& file) {
  out += R"({"path":)";
  json_text::append_mended_string(out, file.path);
  out += R"(,"size":)";
  append_number(out, file.size);
  out += R"(,"modified":)";
  append_number(out, file.modified);
  out += R"(,"hash":)";
  json_text::append_mended_string(out, file.hash);
  out += file.directory ? R"(,"directory":true,"objects":[)" : R"(,"directory":false,"objects":[)";
  for (std::size_t i = 0; i < file.objects.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"key":)";
    json_text::append_mended_string(out, file.objects[i].key);
    out += R"(,"size":)";
    append_number(out, file.objects[i].size);
    out += R"(,"hash":)";
    json_text::append_mended_string(out, file.objects[i].hash);
    out += '}';
  }
  out += file.text ? R"(],"text":true})" : R"(],"text":false})";
}

void append_change(std::string& out, const Change& change) {
  out += R"({"clock":{)";
  bool first = true;
  for (const auto& [device, count] : change.clock) {
    // The exchange gives true on the first pass only, so a comma precedes each entry but the
    // first.
    if (!std::exchange(first, false)) out += ',';
    json_text::append_mended_string(out, device);
    out += ':';
    append_number(out, count);
  }
  out += R"(},"at":)";
  append_number(out, change.at);
  out += R"(,"device":)";
  json_text::append_mended_string(out, change.device);
  out += R"(,"file":)";
  // A change without a file is written with an explicit null, which change_from_json reads back as
  // no file.
  if (change.file)
    append_file(out, *change.file);
  else
    out += "null";
  out += '}';
}

}  // namespace

std::string to_json(const Change& change) {
  std::string out;
  append_change(out, change);
  return out;
}

std::string to_json(const Manifest& manifest) {
  std::string out;
  // An estimate that saves regrowing the string, not a limit: 1,000 files and 1,000 logged paths
  // reserve 512,064 bytes.
  out.reserve(256 * (manifest.files.size() + manifest.changes.size()) + 64);
  out += R"({"version":)";
  append_number(out, manifest.version);
  out += R"(,"synced":)";
  json_text::append_mended_string(out, manifest.synced);
  out += R"(,"files":[)";
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    if (i > 0) out += ',';
    append_file(out, manifest.files[i]);
  }
  out += R"(],"changes":{)";
  bool first = true;
  for (const auto& [path, list] : manifest.changes) {
    if (!std::exchange(first, false)) out += ',';
    json_text::append_mended_string(out, path);
    out += ":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      append_change(out, list[i]);
    }
    out += ']';
  }
  out += "}}";
  return out;
}

// Checks shape and types only. Any 32-bit version is let through, so that the decoders can answer
// an unsupported one with their own sentence, and paths are left to check_manifest.
Result<Manifest> manifest_from_json(std::string_view text) {
  auto value = strict_json::parse(text);
  if (!value) return fail(json_error(value.error()));
  if (!value->is_object()) return fail(json_error("the manifest is not an object"));
  for (const char* key : {"version", "synced", "files"})
    if (!value->contains(key)) return fail(json_error(std::string("missing field `") + key + "`"));
  const auto& version = (*value)["version"];
  // The range is checked before narrowing to 32 bits; otherwise 4294967297 would become version 1.
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 0xFFFFFFFFu || !(*value)["synced"].is_string() ||
      !(*value)["files"].is_array())
    return fail(wrong_type("the manifest"));
  Manifest manifest;
  manifest.version = version.get<std::uint32_t>();
  manifest.synced = (*value)["synced"].get<std::string>();
  manifest.files.reserve((*value)["files"].size());
  for (const auto& item : (*value)["files"]) {
    auto file = saved_file_from_json(item);
    if (!file) return fail(file.error());
    manifest.files.push_back(std::move(*file));
  }
  // A manifest without a change log is valid and gives an empty one, but a log that is present
  // must be an object holding arrays.
  if (auto changes = value->find("changes"); changes != value->end()) {
    if (!changes->is_object()) return fail(wrong_type("the change log"));
    for (const auto& [path, list] : changes->items()) {
      if (!list.is_array()) return fail(wrong_type("the change log"));
      auto& entries = manifest.changes[path];
      for (const auto& item : list) {
        auto change = change_from_json(item);
        if (!change) return fail(change.error());
        entries.push_back(std::move(*change));
      }
    }
  }
  return manifest;
}

// Both decoders run this before handing a manifest on, so their callers get only paths that
// check_copy_path accepts. The first fault ends the check.
Status check_manifest(const Manifest& manifest) {
  auto check_file = [](const SavedFile& file) -> Status {
    if (auto ok = check_copy_path(file.path); !ok) return ok;
    // The largest piece allowed is a full one with its nonce and tag: 4194304 + 28 = 4194332
    // bytes.
    for (const auto& piece : file.objects)
      if (piece.size > kPieceSize + kSealOverhead || !is_object_name(piece.key))
        return fail(json_error("a file record names a piece no copy holds"));
    return {};
  };
  for (const auto& file : manifest.files)
    if (auto ok = check_file(file); !ok) return ok;
  for (const auto& [path, list] : manifest.changes) {
    if (auto ok = check_copy_path(path); !ok) return ok;
    for (const auto& change : list) {
      // The path of a change without a file has still been checked above, as the key of its list.
      if (!change.file) continue;
      if (change.file->path != path) return fail(json_error("a change records its file under another path"));
      if (auto ok = check_file(*change.file); !ok) return ok;
    }
  }
  return {};
}

// The manifest's object name is the associated data, so a blob sealed under any other name does
// not open here.
Result<Manifest> decode_manifest(const Key& master, std::string_view sealed) {
  auto sealing = derive_key(master, kSealingLabel);
  if (!sealing) return fail(sealing.error());
  auto plain = open(*sealing, kManifestName, sealed);
  // A manifest sealed with the master key itself is accepted as well. If both keys fail, the error
  // of this second try is the one returned.
  if (!plain) plain = open(master, kManifestName, sealed);
  if (!plain) return fail(plain.error());
  auto manifest = manifest_from_json(*plain);
  if (!manifest) return fail(manifest.error());
  // The version is tested before the contents, so an unsupported manifest is reported as such and
  // not as one with bad paths.
  if (manifest->version < 1 || manifest->version > 3) return fail(problem(kNewerNeeded));
  if (auto ok = check_manifest(*manifest); !ok) return fail(ok.error());
  return manifest;
}

// The name is the object's key in the store, so a device manifest moved to another name fails to
// open. Unlike decode_manifest, this does not try the master key and takes version 3 alone.
Result<Manifest> decode_device_manifest(const Key& master, std::string_view name, std::string_view sealed) {
  auto sealing = derive_key(master, kSealingLabel);
  if (!sealing) return fail(sealing.error());
  auto plain = open(*sealing, name, sealed);
  if (!plain) return fail(plain.error());
  auto manifest = manifest_from_json(*plain);
  if (!manifest) return fail(manifest.error());
  if (manifest->version != 3) return fail(problem(kNewerNeeded));
  if (auto ok = check_manifest(*manifest); !ok) return fail(ok.error());
  return manifest;
}

// Gives an empty optional when the store holds neither a main manifest nor a device one. A missing
// main manifest is no error, but any other failure to read it is.
Result<std::optional<Manifest>> remote_manifest(ObjectStore& store, const Key& master) {
  std::optional<Manifest> result;
  auto sealed = store.get(kManifestName);
  if (sealed) {
    auto manifest = decode_manifest(master, *sealed);
    if (!manifest) return fail(manifest.error());
    result = std::move(*manifest);
  } else if (!sealed.error().is<error::NotFound>()) {
    return fail(sealed.error());
  }
  auto devices = store.inventory(kDeviceManifestPrefix);
  if (!devices) return fail(devices.error());
  // One device manifest that cannot be fetched or decoded fails the whole call, so a result never
  // silently lacks that device's changes.
  for (const auto& listed : *devices) {
    auto bytes = store.get(listed.key);
    if (!bytes) return fail(bytes.error());
    auto manifest = decode_device_manifest(master, listed.key, *bytes);
    if (!manifest) return fail(manifest.error());
    // The first manifest found is taken as decoded; merge runs from the second one on. With a main
    // manifest and two device manifests it runs twice, with none and two it runs once.
    if (!result) {
      result = std::move(*manifest);
      continue;
    }
    auto merged = merge(std::move(*result), std::move(*manifest));
    if (!merged) return fail(merged.error());
    result = std::move(*merged);
  }
  return result;
}

// Answers true when the manifest it tries does not open with this key, and false for a store
// without manifests. Failing to read the store is an error, not an answer.
Result<bool> holds_another_copy(ObjectStore& store, const Key& master) {
  auto sealing = derive_key(master, kSealingLabel);
  if (!sealing) return fail(sealing.error());
  auto sealed = store.get(kManifestName);
  // When a main manifest exists it decides alone, and the device manifests are not looked at. A
  // damaged one counts as another copy too, since open fails alike for a wrong key and a damaged
  // blob.
  if (sealed) return !open(*sealing, kManifestName, *sealed) && !open(master, kManifestName, *sealed);
  if (!sealed.error().is<error::NotFound>()) return fail(sealed.error());
  auto devices = store.inventory(kDeviceManifestPrefix);
  if (!devices) return fail(devices.error());
  if (devices->empty()) return false;
  // Only the first listed device manifest is tried, and with the sealing sub-key alone, as in
  // decode_device_manifest.
  auto bytes = store.get(devices->front().key);
  if (!bytes) return fail(bytes.error());
  return !open(*sealing, devices->front().key, *bytes);
}

Result<Manifest> manifest_to_restore(ObjectStore& store, const Key& master) {
  auto manifest = remote_manifest(store, master);
  if (!manifest) return fail(manifest.error());
  if (!*manifest) return fail(problem(kNoCopyToRestore));
  // The first star unwraps the Result and the second the optional, which was just found to be
  // filled.
  return std::move(**manifest);
}

// Reads, decodes and merges everything a restore would and drops the result, so an empty store
// fails here as well.
Status check_cloud_key(ObjectStore& store, const Key& master) {
  auto manifest = manifest_to_restore(store, master);
  if (!manifest) return fail(manifest.error());
  return {};
}

// For these two records, gives the file of each logged change that has one, provided there are at
// least two; the file passed in is then not added. With two changes of which one has no file, just
// the passed file comes back, as it does for any other path.
std::vector<SavedFile> record_versions(const Manifest& manifest, const SavedFile& file) {
  if (file.path == ".pemrik/removed.json" || file.path == ".pemrik/activity.jsonl") {
    if (auto list = manifest.changes.find(file.path); list != manifest.changes.end()) {
      std::vector<SavedFile> versions;
      for (const auto& change : list->second)
        if (change.file) versions.push_back(*change.file);
      if (versions.size() > 1) return versions;
    }
  }
  return {file};
}

// Version 1 content is sealed with the master key itself, and every other number gets the sealing
// sub-key; the range is not checked here.
Result<Key> content_key(const Key& master, std::uint32_t version) {
  if (version == 1) return master;
  return derive_key(master, kSealingLabel);
}

// Under one key, equal pieces get the same 64-digit name, and a changed piece gets a new one.
std::string content_name(const Key& naming_key, std::string_view piece) {
  return hash::hex(hash::hmac_sha256(naming_key.view(), piece));
}

}  // namespace pemrik_core::cloud_store
