// Safe and free file names for everything Pemrik writes into the drive: importers and syncs
// name their documents and folders through `sanitize`, pick free names with `unique_path`,
// make one folder per mail message with `create_unique_dir` and date copied files with
// `set_mtime`.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::naming {

// The limit most callers use for a name, in bytes.
inline constexpr std::size_t kNameLimit = 150;
// How many names `unique_path` and `create_unique_dir` try before giving up.
inline constexpr int kMaxTries = 10'000;

// Any text made into a file name of at most `limit` bytes (a kept extension may go past a
// limit too small for it): forbidden characters and white space become single spaces,
// leading dots and spaces go, long names are cut on a character boundary keeping a short
// extension, reserved device names get an underscore. Never empty ("untitled").
std::string sanitize(std::string_view text, std::size_t limit = kNameLimit);

// The first of folder/name, folder/"stem (2).ext", "stem (3).ext", ... that does not exist.
// It only looks: nothing is created or reserved. Fails after kMaxTries taken names.
Result<std::filesystem::path> unique_path(const std::filesystem::path& folder, std::string_view name);
// The same rule over names the caller keeps: the first of name, "stem (2).ext", ... that
// `taken` refuses; absent after kMaxTries taken names.
std::optional<std::string> free_name(std::string_view name, const std::function<bool(std::string_view)>& taken);

// Answers, for a folder that exists already, whether it was freed for reuse (removed).
using TakeOver = std::function<bool(const std::filesystem::path&)>;

// Creates parent/name, else "name (2)", "name (3)", ...: the first that can be made as a
// new folder is the result. A folder that exists is offered to `take_over` first and made
// again if that frees it. Any other failure of the system is returned; so is running out
// of tries after kMaxTries. With `folder`, an open descriptor of `parent`, the folders are
// made through it, so a link swapped in for `parent` is never followed.
Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                std::string_view name, const TakeOver& take_over,
                                                int folder = -100 /* AT_FDCWD */);

// Sets the file's modification time to a whole second since 1970-01-01 UTC; the access
// time is left alone.
Status set_mtime(const std::filesystem::path& file, std::int64_t seconds);

}  // namespace pemrik_core::naming
