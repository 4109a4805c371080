// Google Takeout exports: telling a picked archive is one, finding each product folder by its
// name in the account's language (or by a look into a few of its files), and the importer
// of a whole Takeout, which runs every product's importer under the export's own account.
// The product importers (Drive, Chrome, Tasks, Maps, Keep, YouTube) find their files here.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::ingest::takeout {

// What a product folder holds. The values are stored in the archive's folder cache.
enum class Holds : std::uint8_t {
  Mail = 0,
  YouTube = 1,
  MyActivity = 2,
  Keep = 3,
  Tasks = 4,
  Maps = 5,
  Saved = 6,
  Chrome = 7,
  Calendar = 8,
  Contacts = 9,
  Profile = 10,
  Drive = 11,
  Pay = 12,
  Fitbit = 13,
  Unsupported = 14,  // known products that nothing reads (Location History, Photos, Fit)
};

// (folder path, kind) in byte order of the paths; unread and unknown folders left out.
using Folders = std::vector<std::pair<std::string, Holds>>;

// Whether an entry is the system's litter rather than the user's: a name on its path starts
// with a dot or is "__MACOSX". Every Takeout reader leaves such entries out.
bool hidden(std::string_view entry);

// A folder name as compared: odd spaces made plain, white space collapsed and trimmed, NFC,
// lower case.
std::string plain_name(std::string_view name);
// The kind of a product folder by its name alone.
std::optional<Holds> holds_by_name(std::string_view name);
// Whether the text is a Google Maps address.
bool is_maps_link(std::string_view text);

// Where an entry sits below a Takeout product folder: the folder's path (ending with its
// name), its name, and how deep below it the entry is (1 directly inside).
struct Split {
  std::string_view folder;
  std::string_view product;
  std::size_t depth = 0;
};
std::optional<Split> split(std::string_view entry);
// Whether a folder on the entry's path, at any depth, is named for the kind.
bool in_folder_named(std::string_view entry, Holds kind);

bool looks_like_takeout(const filing::archive::Archive& archive);
// The product folders, worked out afresh; at most three small files per folder are read.
Folders find_folders(filing::archive::Archive& archive);
// The product folders from the archive's cache, worked out on first use.
Folders folders(filing::archive::Archive& archive);
// The entries inside the folders of that kind, in archive order.
std::vector<std::string_view> entries_in(const filing::archive::Archive& archive, const Folders& list, Holds kind);

// Adds the report's counts to the total, and its info and warning lines after the prefix.
void merge(filing::Report& total, filing::Report&& report, std::string_view prefix);

// The products a Takeout import runs, in the order they run.
enum class Product : std::uint8_t {
  Gmail,
  YouTube,
  Gemini,
  Keep,
  Tasks,
  Maps,
  Chrome,
  Calendar,
  Contacts,
  GooglePay,
  Drive,
  GoogleHealth,
};
std::string_view display_name(Product product);
// The connector whose importer reads the product.
std::string_view connector_of(Product product);

struct Contents {
  std::vector<Product> products;     // found, sorted
  std::vector<std::string> skipped;  // folders no importer reads, by their cleaned names
};
Contents contents(const filing::archive::Archive& archive, const Folders& list);

// The address of the export's owner: the profile's account address, else the address most
// of the first mailbox's first 500 messages were delivered to. Fails only when that mailbox
// cannot be read.
Result<std::optional<std::string>> account_in(filing::archive::Archive& archive, const Folders& list);

// The `takeout` connector: every product of the export under one account.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::takeout
