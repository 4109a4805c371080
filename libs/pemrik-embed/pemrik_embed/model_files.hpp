// The model files of photo and face search: which files each model set holds, where they come
// from on the model hub, where they are kept on this computer and whether a folder holds them
// all. Photo indexing and search, the face search and the whole-computer scan ask here before
// they load a model; the download itself is in `download.hpp`.
#pragma once

#include "pemrik_embed/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_embed {

struct ModelSet;

struct ModelFile {
  // The hub repository the file comes from ("owner/name").
  std::string repository;
  // Relative to the set's folder, and unchanged to the repository.
  std::string path;
  // The exact size of the published file; every photo model file has one.
  std::optional<std::uint64_t> size;
  // Lowercase hexadecimal SHA-256 of the published file; empty when this build has none, and
  // then the file is never downloaded.
  std::string sha256;
  // The pinned commit of the file's own repository; empty when it is the set's revision.
  std::string revision;

  const std::string& revision_in(const ModelSet& set) const;
};

struct ModelSet {
  // The pinned commit of the set's repository; empty when each file names its own.
  std::string revision;
  // The folder's name under the model cache.
  std::string folder;
  // In download order.
  std::vector<ModelFile> files;

  std::uint64_t total_size() const;
};

// Where the model sets come from: the build's own `model-files.json`, or a file of the same
// form given to a test driver.
struct Catalogue {
  // The hub's address, without a final "/"; files are at
  // "{hub}/{repository}/resolve/{revision}/{path}", the revision being the file's own or else
  // its set's.
  std::string hub;
  ModelSet photo;
  ModelSet faces;
};

// Reads a catalogue in the form of `model-files.json`. Every file of the photo set needs a
// size, every file a revision (its own or its set's), and every set a folder name that is a
// single plain name.
Result<Catalogue> read_catalogue(std::string_view json);
// The catalogue in use: the built-in one unless `use_catalogue` replaced it.
std::shared_ptr<const Catalogue> catalogue();
// Replaces the catalogue for the rest of the process (test drivers, tests).
void use_catalogue(Catalogue catalogue);
// The built-in catalogue, as `model-files.json` gave it when the program was built.
const Catalogue& built_in_catalogue();

// The folder that holds the model folders: "Pemrik/models" in $XDG_CACHE_HOME, else in
// ".cache" of $HOME; none when neither is set.
std::optional<std::filesystem::path> cache_folder();

// The hub address of one file of a set.
std::string file_address(const Catalogue& catalogue, const ModelSet& set, const ModelFile& file);
// The sibling a file is downloaded into: its extension (after the last dot) replaced by
// "part", so "onnx/model_quantized.onnx_data" downloads into "onnx/model_quantized.part".
std::filesystem::path partial_file(const std::filesystem::path& target);

// The photo model's folder, or none without a cache folder.
std::optional<std::filesystem::path> model_dir();
// True when every file of the photo set is in the folder with exactly its listed size; the
// contents are not examined.
bool is_downloaded(const std::filesystem::path& folder);

namespace faces {

// The face models' folder, or none without a cache folder.
std::optional<std::filesystem::path> model_dir();
// True when both face files are in the folder and each passes `verified`.
bool is_downloaded(const std::filesystem::path& folder);
// True when the whole file reads and its SHA-256 is exactly `expected` (never for an empty
// `expected`, nor for a missing or unreadable file).
bool verified(const std::filesystem::path& file, std::string_view expected);

}  // namespace faces
}  // namespace pemrik_embed
