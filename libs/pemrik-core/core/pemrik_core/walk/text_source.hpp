// Whether and where the text of a drive file can be read now: the file itself when it is
// text, or its cached extracted text. The drive tools' listing, details, reading and text
// search ask this for every file they show or search.
#pragma once

#include "pemrik_core/disk.hpp"
#include "pemrik_core/drive.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/walk/results.hpp"
#include "pemrik_core/vpath.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pemrik_core::walk {

// The file that holds a file's text, and whether it is extracted text.
struct TextTarget {
  std::filesystem::path file;
  bool extracted = false;
  bool operator==(const TextTarget&) const = default;
};

// `known`: the metadata of `real` when the caller read it just now beneath the drive's root
// (as `disk::metadata` reads it), so it is not read again.
std::optional<TextTarget> text_target_with(const Drive& drive, const VPath& path,
                                           const std::filesystem::path& real, bool now,
                                           const std::optional<disk::Metadata>& known = std::nullopt);
std::optional<TextSource> text_source(const Drive& drive, const VPath& path, const std::filesystem::path& real);
// `text_source` of a regular file inside the drive (not a link) when the caller already
// knows whether its kept text is a regular file: a listing reads its folder's kept texts once.
// `name` is the file's name and `real` its path on disk as text; only a file of unknown kind is
// opened. `kind` is `extract::classify_name` of its name, which a listing looks up once for
// many files.
std::optional<TextSource> drive_file_text_source(std::string_view name, const std::string& real, bool kept_text,
                                                 extract::FileKind kind);

// The MIME type of a file by its extension, else by its content kind.
std::string mime_type(const std::filesystem::path& real);

// Whether the last name ends in ".album" (ASCII letter case ignored).
bool is_album_name(std::string_view name);

}  // namespace pemrik_core::walk
