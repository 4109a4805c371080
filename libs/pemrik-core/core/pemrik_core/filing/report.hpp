// What one filing into the drive brought in, and where it goes: the report that the writers
// fill as they go (and its summary and JSON form), and the vault and account an import or a
// sync files under. Importers, syncs, the folder copy, photo indexing and the desktop use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing {

// What one import brought in, filled by the writers as they go; counts only grow.
struct Report {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t texts_extracted = 0;
  std::uint64_t photos_indexed = 0;
  std::uint64_t bytes_written = 0;
  std::vector<std::string> info;
  std::vector<std::string> warnings;
  // How many of what the source brings (its unit: days, activities) the import read, for a
  // source whose files each hold many of them (a month ledger of days): then `added`,
  // `updated` and `unchanged` count files. None where every item is a file of its own.
  std::optional<std::uint64_t> read;

  // The paragraph shown when the import ends; `one` and `many` name what the source brings
  // (the file counts are named as files when `read` is set).
  std::string summary(std::string_view one, std::string_view many) const;
  // The record as one JSON object, for the front end.
  std::string json() const;
  // Adds a part's counts; how its info and warning lines (and its `read`, in the part's own
  // unit) are carried over is the caller's.
  void add_counts(const Report& part);
};

// Where one import goes: a vault id of the settings and the account name the user gave.
struct Target {
  std::string vault;
  std::optional<std::string> account;
};
// The account name an import files under: the given account trimmed, else the importer's
// fallback trimmed, else "me".
std::string account(const Target& target, std::optional<std::string_view> fallback = std::nullopt);

}  // namespace pemrik_core::filing
