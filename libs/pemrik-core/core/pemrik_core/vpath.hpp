// Drive paths: the one way every part of Pemrik names a place inside the drive, relative
// to its root and independent of where the drive folder lies. Tools, commands, importers,
// access rules and storage modes all take and hand out VPath values; the drive maps them
// to real files. Also the two name comparisons of the drive: nfc and fold.
#pragma once

#include "pemrik_core/error.hpp"

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::vpath {

// A list of checked names from the top of the drive down; empty for the root. Names are
// stored exactly as received, so two spellings in different Unicode forms differ.
class VPath {
public:
  VPath() = default;

  const std::vector<std::string>& names() const { return names_; }
  bool is_root() const { return names_.empty(); }
  std::size_t depth() const { return names_.size(); }
  // The last name; empty for the root.
  std::string_view name() const { return names_.empty() ? std::string_view{} : names_.back(); }

  // "/" for the root, otherwise "/" before every name.
  std::string str() const;
  // The size of `str()`, and `str()` written at `to` (room for that size), giving its end:
  // for answers that place many paths in one buffer.
  std::size_t str_size() const;
  char* write_str(char* to) const;

  bool operator==(const VPath&) const = default;
  std::strong_ordering operator<=>(const VPath& other) const;

private:
  friend Result<VPath> parse(std::string_view text);
  friend Result<VPath> join(const VPath& path, std::string_view name);
  friend std::optional<VPath> join_listed(const VPath& folder, std::string_view name);
  friend std::optional<VPath> join_all(const VPath& path, const std::vector<std::string>& names);
  friend std::optional<VPath> parent(const VPath& path);
  friend std::optional<VPath> from_os(const std::filesystem::path& root,
                                      const std::filesystem::path& path);
  std::vector<std::string> names_;
};

// The reasons an InvalidPath error carries.
inline constexpr std::string_view kDotNames = "`.` and `..` are not allowed";
inline constexpr std::string_view kHiddenName = "hidden names are not part of the drive";
inline constexpr std::string_view kBadCharacter = "contains a character that is not allowed in names";
inline constexpr std::string_view kBadEnding = "names can't end with a dot or a space";
inline constexpr std::string_view kSingleName = "expected a single name";
inline constexpr std::string_view kPathTooLong = "paths can be at most 4,096 bytes long";
inline constexpr std::string_view kNameTooLong = "names can be at most 255 bytes long";

// The longest path text and the longest name taken (the file systems' own bounds).
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxNameBytes = 255;

// Splits on "/", drops empty pieces and checks each name; the error names the whole text (of
// a text over the bound, its start).
Result<VPath> parse(std::string_view text);
// Whether `join` would take the name: one valid drive name.
bool valid_name(std::string_view name);
// The path with one more name; the error names the name.
Result<VPath> join(const VPath& path, std::string_view name);
// The path of a name as a folder on disk lists it, or absent when the name is not valid
// UTF-8 or `join` would not take it; checked in one pass, as a listing does for every entry.
std::optional<VPath> join_listed(const VPath& folder, std::string_view name);
// Whether `join_listed` takes a listed name, for a caller that needs no path made of it.
bool valid_listed_name(std::string_view name);
// The path with every name added in turn, built once; none when a name is not valid.
std::optional<VPath> join_all(const VPath& path, const std::vector<std::string>& names);
// One level up; absent for the root.
std::optional<VPath> parent(const VPath& path);
// The real file of a drive path under the drive root folder.
std::filesystem::path to_os(const VPath& path, const std::filesystem::path& root);
// The same as text, for a caller that needs no path made of it.
std::string to_os_text(const VPath& path, const std::filesystem::path& root);
// The drive path of a real file, or absent when it lies outside the root or any name on the
// way is not a drive name (hidden files, the program's own folder, names that are not UTF-8).
std::optional<VPath> from_os(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether the prefix's names are the first names of the path: exactly, after nfc, after fold.
bool starts_with(const VPath& path, const VPath& prefix);
bool starts_with_nfc(const VPath& path, const VPath& prefix);
bool starts_with_folded(const VPath& path, const VPath& prefix);

// Checks one name; `path` is the text the error reports.
Status check_component(std::string_view path, std::string_view name);

// Unicode Normalization Form C.
std::string nfc(std::string_view text);
// nfc, then the full default lower-case mapping (a final sigma lowers as such).
std::string fold(std::string_view text);

}  // namespace pemrik_core::vpath

template <> struct std::hash<pemrik_core::vpath::VPath> {
  std::size_t operator()(const pemrik_core::vpath::VPath& path) const noexcept;
};

namespace pemrik_core {
using vpath::VPath;
}
