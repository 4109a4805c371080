// The change stamp of a file or folder read in place: what the whole-computer index, its
// on-demand text and the linked face index remember of an entry to tell whether it changed
// since they last read it ("f:1234:1700000000.25s", "d:96:1700000000s").
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

struct stat;

namespace pemrik_core::in_place {

// "d" for a folder or "f" for a regular file, the size and the modification time since 1970
// as a duration ("1700000000.25s", "250ms"), joined by colons, read without following a final
// symbolic link; none for any other kind, unreadable metadata or a time before 1970.
std::optional<std::string> stamp(const std::filesystem::path& path);
// The same from metadata already read (with `lstat` or a walk that does not follow links).
std::optional<std::string> stamp(const struct stat& info);

// A duration as whole units and the dropped-zero fraction below them: "1.5s", "250ms",
// "1.5µs", "0ns".
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace pemrik_core::in_place
