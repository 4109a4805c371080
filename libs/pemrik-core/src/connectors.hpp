// The catalogue of the 46 kinds of export a user can bring into the drive (what each brings,
// how to get it, which files to pick, where it lands) and the one entry point that imports a
// pick through the importer of its kind. The Connections screen lists the catalogue; the
// import command and the in-app LinkedIn window call `import`.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/photos/indexing.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::connectors {

// The group the Connections screen files a source under, in this order.
enum class Category { ai, email, messages, social, media, notes, google, files, browsing, money, health, shopping };
std::string_view word(Category category);

// One row of the catalogue: a constant record.
struct Connector {
  std::string_view id;
  std::string_view name;
  Category category;
  // The folder inside the target vault that the import writes to.
  std::string_view service;
  std::string_view brings;
  std::vector<std::string_view> steps;
  // The page where the export is requested; absent for exports made on a device or in an app.
  std::optional<std::string_view> url;
  // File name extensions the picker offers, without the dot.
  std::vector<std::string_view> accepts;
  // The connection provider whose connection brings the same data live.
  std::optional<std::string_view> live;
  std::string_view default_vault;
  std::pair<std::string_view, std::string_view> unit;
};

// The 46 rows in catalogue order.
const std::vector<Connector>& all();
// The row whose id equals the text trimmed and with ASCII letters lowered.
const Connector* find(std::string_view id);

// The JSON form of one row for the front end, and of the whole catalogue as an array.
std::string to_json(const Connector& connector);
std::string catalogue_json();

// Where one import goes: a vault id of the settings and the account name the user gave.
struct Target {
  std::string vault;
  std::optional<std::string> account;
};
// The account name an import files under: the given account trimmed, else the importer's
// fallback trimmed, else "me".
std::string account(const Target& target, std::optional<std::string_view> fallback = std::nullopt);

// The parts of an import that live in other subsystems, installed as they are built in. A
// kind of export whose importer is not installed is refused with a sentence naming it.
struct Importers {
  using Preparation = std::function<Status(const Drive&, ingest::Report&)>;
  // Reads the opened pick: a single file, a folder, or a zip with zips nested in it.
  using Importer = ingest::Importer;
  using MailboxImporter =
      std::function<Result<ingest::Report>(const Drive&, const std::filesystem::path&, std::string_view vault,
                                           std::string_view account)>;

  // Re-reads drive files whose extracted text is out of date; the drive's own by default.
  Preparation refresh_texts = ingest::refresh_texts;
  // Brings the photo index up to date with the photos in the drive.
  Preparation catch_up_photos = photos::catch_up;
  // The Gmail .mbox importer, which reads the picked file itself.
  MailboxImporter gmail;
  // The importer of every other kind, by connector id.
  std::map<std::string, Importer, std::less<>> by_id;
};

// Replaces the installed importers (process-wide).
void install(Importers importers);
// Adds or replaces the importer of one kind.
void register_importer(std::string_view id, Importers::Importer importer);

// Imports the pick into the target through the importer of the connector.
Result<ingest::Report> import(const Drive& drive, std::string_view id, const std::filesystem::path& picked,
                      const Target& target);

}  // namespace pemrik_core::connectors
