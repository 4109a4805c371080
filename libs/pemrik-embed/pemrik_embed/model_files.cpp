/*
 * Reads the list of model files and answers where they belong on disk, where they are fetched from
 * and whether they are there. `read_catalogue` checks the JSON text and builds a photo set and a
 * face set; `catalogue` hands out the current list, at first the built-in one, until
 * `use_catalogue` replaces it. The folder and download checks take the list from there, so a
 * replacement changes their answers. Photo files are checked by size, face files by digest.
 */
#include "pemrik_embed/model_files.hpp"

#include "pemrik_embed/digest.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pemrik_embed {

// The text of `model-files.json`, built into the program (model_files_builtin.cpp).
extern const char* const kBuiltInModelFiles;

std::string err(const std::error_code& code) { return code.message(); }

// Call it right after the failed call, before anything else can change `errno`.
std::string err_now() { return std::strerror(errno); }

namespace {

using nlohmann::json;

// A missing optional key becomes an empty text, which callers read as "not given". A key that is
// present with another type, null included, fails even when optional. `required` asks only that
// the key exists, so an empty text passes here.
Result<std::string> text_of(const json& object, const char* key, bool required) {
  const auto found = object.find(key);
  if (found == object.end()) {
    if (required) return fail(std::string("the model list has no \"") + key + "\"");
    return std::string();
  }
  if (!found->is_string()) return fail(std::string("\"") + key + "\" in the model list is not a text");
  return found->get<std::string>();
}

// A folder or file path from the list is used below the cache folder: no absolute paths,
// no "..", no empty names.
bool plain_relative(std::string_view path, bool single_name) {
  // A NUL inside the name would end the path early once it reaches a C call such as `stat`.
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  if (single_name && path.find('/') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Running up to and including the size lets a trailing slash show as an empty last name: "a/"
  // gives "a", then "", and is refused.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// Stops at the first fault, so a set is returned whole or not at all. A file's own repository wins
// over the set's and is settled here; its revision stays as written, and `revision_in` chooses
// later.
Result<ModelSet> read_set(const json& root, const char* key, bool sizes_required) {
  const auto found = root.find(key);
  if (found == root.end() || !found->is_object())
    return fail(std::string("the model list has no \"") + key + "\" set");
  const json& object = *found;
  ModelSet set;
  auto repository = text_of(object, "repository", false);
  auto revision = text_of(object, "revision", false);
  auto folder = text_of(object, "folder", true);
  if (!repository) return fail(repository.error());
  if (!revision) return fail(revision.error());
  if (!folder) return fail(folder.error());
  if (!plain_relative(*folder, true)) return fail("the folder of a model set must be a plain name, not " + *folder);
  set.revision = *revision;
  set.folder = *folder;
  const auto files = object.find("files");
  if (files == object.end() || !files->is_array() || files->empty())
    return fail(std::string("the \"") + key + "\" set lists no files");
  for (const json& entry : *files) {
    if (!entry.is_object()) return fail("a model file is not an object");
    ModelFile file;
    auto path = text_of(entry, "path", true);
    auto own_repository = text_of(entry, "repository", false);
    auto digest = text_of(entry, "sha256", false);
    auto own_revision = text_of(entry, "revision", false);
    if (!path) return fail(path.error());
    if (!own_revision) return fail(own_revision.error());
    if (!own_repository) return fail(own_repository.error());
    if (!digest) return fail(digest.error());
    if (!plain_relative(*path, false)) return fail("a model file's path must stay in its folder, not " + *path);
    file.path = *path;
    file.repository = own_repository->empty() ? *repository : *own_repository;
    if (file.repository.empty()) return fail("the model file " + file.path + " names no repository");
    file.sha256 = *digest;
    file.revision = *own_revision;
    if (file.revision.empty() && set.revision.empty()) return fail("the model file " + file.path + " names no revision");
    if (const auto size = entry.find("size"); size != entry.end()) {
      // Negative numbers, fractions and null are refused, also where a size is optional.
      if (!size->is_number_unsigned()) return fail("the size of " + file.path + " is not a whole number");
      file.size = size->get<std::uint64_t>();
    } else if (sizes_required) {
      return fail("the model file " + file.path + " has no size");
    }
    set.files.push_back(std::move(file));
  }
  return set;
}

// Guards the slot below; the reference from `catalogue_slot` may be used only while this is held.
std::mutex catalogue_lock;
std::shared_ptr<const Catalogue>& catalogue_slot() {
  static std::shared_ptr<const Catalogue> slot;
  return slot;
}

}  // namespace

// The result refers into the file or the set, so both must outlive it. `read_set` makes sure that
// one of the two revisions isn't empty.
const std::string& ModelFile::revision_in(const ModelSet& set) const { return revision.empty() ? set.revision : revision; }

std::uint64_t ModelSet::total_size() const {
  std::uint64_t total = 0;
  // A file without a size counts as 0, so the total can be too low for the face set, where sizes
  // are optional.
  for (const auto& file : files) total += file.size.value_or(0);
  return total;
}

Result<Catalogue> read_catalogue(std::string_view text) {
  // With exceptions turned off, broken JSON comes back as a discarded value.
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return fail("the model list is not a JSON object");
  Catalogue catalogue;
  auto hub = text_of(root, "hub", true);
  if (!hub) return fail(hub.error());
  // Trailing slashes go because `file_address` adds its own.
  catalogue.hub = *hub;
  while (!catalogue.hub.empty() && catalogue.hub.back() == '/') catalogue.hub.pop_back();
  auto photo = read_set(root, "photo", true);
  if (!photo) return fail(photo.error());
  auto faces = read_set(root, "faces", false);
  if (!faces) return fail(faces.error());
  catalogue.photo = std::move(*photo);
  catalogue.faces = std::move(*faces);
  return catalogue;
}

const Catalogue& built_in_catalogue() {
  static const Catalogue built_in = [] {
    auto read = read_catalogue(kBuiltInModelFiles);
    // The build checks the file's form; a list it cannot read leaves every set empty.
    return read ? std::move(*read) : Catalogue{};
  }();
  return built_in;
}

// The caller shares ownership of one unchanging list, so it stays valid even if `use_catalogue`
// swaps the slot meanwhile. Hold on to one result when several answers must agree.
std::shared_ptr<const Catalogue> catalogue() {
  std::lock_guard lock(catalogue_lock);
  auto& slot = catalogue_slot();
  if (!slot) slot = std::make_shared<const Catalogue>(built_in_catalogue());
  return slot;
}

void use_catalogue(Catalogue replacement) {
  std::lock_guard lock(catalogue_lock);
  catalogue_slot() = std::make_shared<const Catalogue>(std::move(replacement));
}

std::optional<std::filesystem::path> cache_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored and HOME is used instead.
  if (cache != nullptr && cache[0] == '/') return std::filesystem::path(cache) / "Pemrik" / "models";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".cache" / "Pemrik" / "models";
  return std::nullopt;
}

std::string file_address(const Catalogue& catalogue, const ModelSet& set, const ModelFile& file) {
  return catalogue.hub + "/" + file.repository + "/resolve/" + file.revision_in(set) + "/" + file.path;
}

std::filesystem::path partial_file(const std::filesystem::path& target) {
  std::filesystem::path partial = target;
  // Replaces the extension in the same folder: "model.onnx" becomes "model.part".
  return partial.replace_extension("part");
}

std::optional<std::filesystem::path> model_dir() {
  auto cache = cache_folder();
  if (!cache) return std::nullopt;
  return *cache / catalogue()->photo.folder;
}

bool is_downloaded(const std::filesystem::path& folder) {
  const auto files = catalogue();
  for (const auto& file : files->photo.files) {
    struct stat info {};
    if (::stat((folder / file.path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // A file without a listed size never counts as present. The contents aren't read, which keeps
    // this check cheap.
    if (!file.size || static_cast<std::uint64_t>(info.st_size) != *file.size) return false;
  }
  return true;
}

namespace faces {

std::optional<std::filesystem::path> model_dir() {
  auto cache = cache_folder();
  if (!cache) return std::nullopt;
  return *cache / catalogue()->faces.folder;
}

bool verified(const std::filesystem::path& file, std::string_view expected) {
  // Without an expected digest nothing can be confirmed, so the answer is no. A file that can't be
  // hashed gets the same answer.
  if (expected.empty()) return false;
  const auto digest = file_sha256(file);
  return digest && *digest == expected;
}

bool is_downloaded(const std::filesystem::path& folder) {
  const auto files = catalogue();
  // Reads each file in full until one fails, so the cost grows with the size of the models.
  for (const auto& file : files->faces.files)
    if (!verified(folder / file.path, file.sha256)) return false;
  return true;
}

}  // namespace faces
}  // namespace pemrik_embed
