// Reads the big JSON files of exports (conversation lists that reach hundreds of megabytes,
// whole-account chat lists) one array element at a time through the archive's byte stream,
// so memory holds one element and not the file. The AI-chat and messaging importers call it;
// `parse` gives the same checked reading of a whole text.
//
// Every reading checks the whole file: a file malformed anywhere, or nested deeper than
// `kMaxDepth`, is unreadable as a whole, and the nesting is refused before any element
// reaches code that walks values recursively.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::json_stream {

inline constexpr std::size_t kMaxDepth = 512;
// The longest string one element may hold (`archive::kMaxValue`). A wanted element or value
// holding a longer one is read past without being kept or handed over, and so is one holding
// long strings (`archive::kLongValue`) once the import's long values hold `kMaxLongValues`
// together; reading an archive's entry, the items passed over add a warning to the archive.
inline constexpr std::size_t kMaxString = archive::kMaxValue;

// What the caller does with the long strings (`archive::kLongValue`) of the elements it gets:
// keeps them, so they count against the import's long values until it ends, or writes each
// out (`spool`) before its callback returns, so they count only while that runs and every
// element up to `kMaxLongValues` of long strings is handed over.
enum class LongStrings { Kept, WrittenOut };

// Where an array lies: the keys from the top object down to it; empty for a top-level array.
using KeyPath = std::vector<std::string>;

// Gets each element with the index of the path whose array holds it. An error stops the
// reading and is returned as it is. Elements already handed over belong to a file that
// may yet turn out unreadable: callers keep what they build from them apart until the
// reading has succeeded.
using Each = std::function<Status(std::size_t path, nlohmann::json&& element)>;

// Reads the entry (UTF-8 with bad bytes as U+FFFD, a leading byte-order mark skipped) and
// hands over the elements of the arrays at the paths, in file order. A string's stray escape
// (half a surrogate pair, an unknown letter after a backslash) is read as U+FFFD. Gives, per path,
// whether an array stood there; a path that names no array is simply not there. When a key
// occurs twice on the way, its first value counts. Errors name the entry: "{} is not valid
// JSON: {}", and those of the archive's stream.
Result<std::vector<bool>> read_arrays(archive::Archive& archive, std::string_view entry,
                                      std::span<const KeyPath> paths, const Each& each);
// The same, also handing over whole (whatever its JSON type) the first value found at each
// of `values`, with the index `paths.size()` plus its position there; the flags of these
// follow those of `paths`.
Result<std::vector<bool>> read_arrays(archive::Archive& archive, std::string_view entry, std::span<const KeyPath> paths,
                                      std::span<const KeyPath> values, const Each& each);
// `skipped` gets the count of items passed over for a string over `kMaxString`, `crowded` of
// those passed over for a long string (`archive::kLongValue`) once the long values were full:
// `long_values`, or an allowance of this reading's own.
Result<std::vector<bool>> read_arrays(archive::Reader& reader, std::string_view name, std::span<const KeyPath> paths,
                                      std::span<const KeyPath> values, const Each& each,
                                      std::size_t* skipped = nullptr, archive::LongValues* long_values = nullptr,
                                      std::size_t* crowded = nullptr, LongStrings held = LongStrings::Kept);
// The same for one path.
Result<bool> read_array(archive::Archive& archive, std::string_view entry, const KeyPath& path,
                        const std::function<Status(nlohmann::json&&)>& each, LongStrings held = LongStrings::Kept);
// The same over any byte reader; `name` is what the errors call it.
Result<std::vector<bool>> read_arrays(archive::Reader& reader, std::string_view name,
                                      std::span<const KeyPath> paths, const Each& each);

// A whole JSON text as one value, under the same checks; the error text is what follows
// "is not valid JSON: ".
std::expected<nlohmann::json, std::string> parse(std::string_view text);

}  // namespace pemrik_core::filing::json_stream
