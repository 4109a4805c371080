// The catalogue of the 46 kinds of export a user can bring into the drive (what each brings,
// how to get it, which files to pick, where it lands, which importer reads it) and the one
// entry point that imports a pick through the importer of its kind. The Connections screen
// lists the catalogue; the import command and the in-app LinkedIn window call `import`.
//
// Adding an importer that lives in this library takes a file and a row:
//   1. ingest/<kind>.hpp and .cpp with one function of the `ingest::Importer` shape,
//      `Result<filing::Report> import(const Drive&, filing::archive::Archive& picked,
//      const filing::Target&)`, in namespace `ingest::<kind>`, writing through the drive's
//      writers (`filing::doc::put_doc`, `put_file`, ...);
//   2. in connectors.cpp, its header included and the function named as the last field of
//      the kind's row, e.g. `..., {"chat", "chats"}, ingest::whatsapp::import},`, and its id
//      added to `filing::kServiceIds` in the same place.
// Importers built in other libraries are handed over with `install` instead; an installed
// importer of a kind takes the place of the row's own.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/texts.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/mbox.hpp"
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
  // The importer of this library that reads the kind's picks; none for kinds whose importer
  // is installed from another library or not built yet.
  ingest::Importer importer = nullptr;
};

// The 46 rows in catalogue order.
const std::vector<Connector>& all();
// The row whose id equals the text trimmed and with ASCII letters lowered.
const Connector* find(std::string_view id);

// The folders inside a vault where an import of the row files its accounts, one folder in
// them per account: the row's `service`, except for Google Takeout, which files each product
// under the service of that product's own row (Gmail, YouTube, ..., in the order it runs them).
std::vector<std::string_view> account_folders(const Connector& row);

// The JSON form of one row for the front end, and of the whole catalogue as an array.
std::string to_json(const Connector& connector);
std::string catalogue_json();

// The parts of an import that live in other libraries, installed as they are built in. A
// kind of export with neither its row's importer nor an installed one is refused with a
// sentence naming it.
struct Importers {
  using Preparation = std::function<Status(const Drive&, filing::Report&)>;
  // Reads the opened pick: a single file, a folder, or a zip with zips nested in it.
  using Importer = ingest::Importer;
  using MailboxImporter =
      std::function<Result<filing::Report>(const Drive&, const std::filesystem::path&, std::string_view vault,
                                           std::string_view account)>;

  // Re-reads drive files whose extracted text is out of date, the drive's own by default;
  // true when the drive's text stamp is to be written once the import has written a file.
  std::function<Result<bool>(const Drive&, filing::Report&)> refresh_texts = filing::reread_texts;
  // Brings the photo index up to date with the photos in the drive.
  Preparation catch_up_photos = photos::catch_up;
  // The Gmail .mbox importer, which reads the picked file itself.
  MailboxImporter gmail = ingest::mbox::import_gmail_mbox;
  // Importers of other libraries, by connector id; each takes the place of its row's own.
  std::map<std::string, Importer, std::less<>> by_id;
};

// Replaces the installed importers (process-wide).
void install(Importers importers);

// Whether a pick of the row's kind can be brought in: the row has an importer (its own, an
// installed one, the Gmail mailbox importer), or it is the folder row, which is copied.
bool importable(const Connector& row);

// Runs the importer of the connector (the installed one, else its row's) over an archive
// already opened; a kind without one is refused with "{name} can't be imported from a file".
// The Takeout import runs each product's connector this way.
Result<filing::Report> run(const Drive& drive, std::string_view id, filing::archive::Archive& archive,
                           const filing::Target& target);

// Imports the pick into the target through the importer of the connector.
Result<filing::Report> import(const Drive& drive, std::string_view id, const std::filesystem::path& picked,
                              const filing::Target& target);

}  // namespace pemrik_core::connectors
