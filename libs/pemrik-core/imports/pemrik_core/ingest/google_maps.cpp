/*
 * Turns a Google Maps export into documents in the drive: one for each kind of GeoJSON collection
 * found and one for each CSV list. `import` makes two passes over the archive's names. JSON files
 * are sorted by name or content and read feature by feature through `place_from_feature`; CSV
 * files go through `places_from_csv`. Both yield `Place` values, which `dedupe` thins and
 * `places_doc` writes out, so the two formats share one layout. An archive in which neither pass
 * recognizes a file is refused. The record of list file names is loaded before the lists are
 * written and saved after the last one.
 */
#include "pemrik_core/ingest/google_maps.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/keep.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/money.hpp"
#include "pemrik_core/ingest/takeout.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

namespace pemrik_core::ingest::google_maps {

namespace {

using json = nlohmann::json;

// These three tables are compared with a lower-cased file name, so each entry has to be lower case
// and carry its ".json". A name missing here is not fatal: inside the Maps folder, or as the only
// file picked, the content decides instead.
constexpr std::array<std::string_view, 12> kSavedNames = {
    "saved places.json",  "gespeicherte orte.json", "sitios guardados.json", "lugares guardados.json",
    "lieux enregistrés.json", "adresses enregistrées.json", "luoghi salvati.json", "locais salvos.json",
    "lugares salvos.json", "locais guardados.json", "opgeslagen plaatsen.json", "保存した場所.json"};
constexpr std::array<std::string_view, 14> kLabeledNames = {
    "labeled places.json", "labelled places.json", "markierte orte.json", "orte mit beschriftungen.json",
    "mit label versehene orte.json", "sitios etiquetados.json", "lugares etiquetados.json", "lieux étiquetés.json",
    "adresses étiquetées.json", "luoghi etichettati.json", "locais marcados.json", "lugares marcados.json",
    "gelabelde plaatsen.json", "ラベル付きの場所.json"};
constexpr std::array<std::string_view, 10> kReviewNames = {
    "reviews.json", "rezensionen.json", "bewertungen.json", "reseñas.json", "opiniones.json",
    "avis.json", "recensioni.json", "avaliações.json", "comentários.json", "クチコミ.json"};

// What a collection's document is called, its heading, and the word put before a place's date.
struct KindInfo {
  std::string_view file, title, verb;
};
// Indexed by the numeric value of `Kind` in `import`, so the rows must stand in the order of the
// enumerators; a new kind needs its row at the matching position.
constexpr std::array<KindInfo, 3> kKinds = {KindInfo{"saved places.md", "Saved places", "saved"},
                                            KindInfo{"labeled places.md", "Labeled places", "added"},
                                            KindInfo{"reviews.md", "Your reviews", "reviewed"}};

// A string member, cleaned; absent when missing, not a string or empty.
std::optional<std::string> lookup(const json& object, std::string_view key) {
  // Lets callers pass whatever stands at a key, even null or a number, without testing it first;
  // `place_from_feature` relies on this for `properties` and `location`.
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = unicode::collapse_white_space(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// A star count from a number or a string of digits with at most one leading "+": 4, "4" and "+4"
// give 4, and 9 is capped to 5. Negative numbers, fractions such as 4.5 and strings with anything
// after the digits give no rating. Zero is kept as a rating of 0.
std::optional<unsigned> stars_of(const json& value) {
  std::optional<std::uint64_t> count;
  if (value.is_number_unsigned()) {
    count = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    if (value.get<std::int64_t>() >= 0) count = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // `from_chars` stops at the first character that is not a digit without reporting an error, so
    // the end is checked too; otherwise "4 stars" would pass as 4.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) count = n;
  }
  if (!count) return std::nullopt;
  return static_cast<unsigned>(std::min<std::uint64_t>(*count, 5));
}

// Only the key's presence counts: a property that is null or of an unexpected type still helps to
// tell the kind of a collection.
bool has_property(const json& feature, std::string_view key) {
  if (!feature.is_object()) return false;
  const auto properties = feature.find("properties");
  return properties != feature.end() && properties->is_object() && properties->contains(key);
}

std::string lowered_header(std::string_view cell) { return unicode::lower(unicode::trim(cell)); }

// The leftmost header cell that matches wins, whatever the order of `names`. Cells must have gone
// through `lowered_header`, and the names given must be lower case.
std::optional<std::size_t> column(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (std::ranges::find(names, header[i]) != names.end()) return i;
  return std::nullopt;
}

// Empty for a column the header lacks and for a row shorter than the header, so optional columns
// need no checks at the call.
std::string cell(const std::vector<std::string>& row, std::optional<std::size_t> at) {
  return at && *at < row.size() ? unicode::collapse_white_space(row[*at]) : std::string();
}

std::string refusal() {
  return fmt::format("this doesn't look like a Google Maps export: choose Maps (your places) and Saved on {}",
                     hosts::kTakeoutSite);
}

}  // namespace

// Only the last part of the path is compared, so "Takeout/Maps/Reseñas.json" is looked up as
// "reseñas.json" and gives `Reviews`.
std::optional<Kind> kind_by_name(std::string_view entry) {
  const auto lowered = unicode::lower(entry);
  const auto name = filing::archive::file_name(lowered);
  if (std::ranges::find(kSavedNames, name) != kSavedNames.end()) return Kind::SavedPlaces;
  if (std::ranges::find(kLabeledNames, name) != kLabeledNames.end()) return Kind::LabeledPlaces;
  if (std::ranges::find(kReviewNames, name) != kReviewNames.end()) return Kind::Reviews;
  return std::nullopt;
}

// Reads saved, labeled and review features alike by trying the keys of each layout in turn. A
// feature is dropped only when it has no `properties` or nothing to serve as a title; every other
// field may stay absent.
std::optional<Place> place_from_feature(const json& feature) {
  if (!feature.is_object() || !feature.contains("properties")) return std::nullopt;
  const auto& properties = feature["properties"];
  // A null value to point at when there is no location, so the lookups below find nothing instead
  // of needing a null check; static, so that the pointer stays valid.
  static const json kNothing;
  const json* location = &kNothing;
  if (properties.is_object()) {
    if (const auto found = properties.find("location"); found != properties.end())
      location = &*found;
    else if (const auto upper = properties.find("Location"); upper != properties.end())
      location = &*upper;
  }
  std::optional<std::pair<double, double>> point;  // latitude, longitude
  if (const auto geometry = feature.find("geometry"); geometry != feature.end() && geometry->is_object())
    if (const auto coordinates = geometry->find("coordinates");
        coordinates != geometry->end() && coordinates->is_array() && coordinates->size() >= 2 &&
        (*coordinates)[0].is_number() && (*coordinates)[1].is_number()) {
      // GeoJSON puts longitude first, while the title and link below want latitude first: [13.4,
      // 52.5] becomes the point (52.5, 13.4). Exactly 0, 0 counts as no position, so it makes
      // neither a title nor a link.
      const double longitude = (*coordinates)[0].get<double>();
      const double latitude = (*coordinates)[1].get<double>();
      if (longitude != 0 || latitude != 0) point = {latitude, longitude};
    }

  Place place;
  place.address = lookup(*location, "address");
  if (!place.address) place.address = lookup(*location, "Address");
  if (!place.address) place.address = lookup(properties, "address");
  // The first name found wins, from the location to the properties, then the address, then the
  // position with five decimals, as in "52.50000, 13.40000".
  std::optional<std::string> title = lookup(*location, "name");
  for (const auto& [object, key] : {std::pair{location, "Business Name"}, std::pair{&properties, "Title"},
                                    std::pair{&properties, "name"}})
    if (!title) title = lookup(*object, key);
  if (!title) title = place.address;
  if (!title && point) title = fmt::format("{:.5f}, {:.5f}", point->first, point->second);
  if (!title) return std::nullopt;
  place.title = std::move(*title);
  place.url = lookup(properties, "google_maps_url");
  if (!place.url) place.url = lookup(properties, "Google Maps URL");
  if (!place.url && point)
    place.url = fmt::format("{}{},{}", hosts::kMapsSearch, money::shortest(point->first), money::shortest(point->second));
  // Unlike the title, comments do not replace one another: each one present is added, in this
  // order.
  for (const auto& [object, key] : {std::pair{&properties, "Comment"}, std::pair{location, "Comment"},
                                    std::pair{&properties, "comment"}})
    if (auto note = lookup(*object, key)) place.notes.push_back(std::move(*note));
  if (properties.is_object())
    if (const auto rating = properties.find("five_star_rating_published"); rating != properties.end())
      place.rating = stars_of(*rating);
  // The first of these keys that holds text settles the date. If that text does not parse, the
  // place stays undated and the later keys are not tried.
  for (const auto key : {"date", "Published", "Updated"}) {
    const auto text = lookup(properties, key);
    if (!text) continue;
    if (const auto at = dates::rfc3339(unicode::trim(*text)))
      place.date = std::chrono::floor<std::chrono::seconds>(*at);
    break;
  }
  // Read without `lookup`, which would collapse white space: the review keeps its line breaks,
  // because `places_doc` writes it line by line.
  if (properties.is_object())
    if (const auto review = properties.find("review_text_published"); review != properties.end() && review->is_string())
      if (const auto text = unicode::trim(review->get_ref<const std::string&>()); !text.empty())
        place.review = std::string(text);
  return place;
}

// For files whose name says nothing. One telling feature is enough for reviews or saved places,
// but labeled places need every feature to have both an address and a name.
std::optional<Kind> kind_by_content(const json& features) {
  if (!features.is_array()) return std::nullopt;
  const auto any = [&](std::initializer_list<std::string_view> keys) {
    return std::ranges::any_of(features, [&](const json& feature) {
      return std::ranges::any_of(keys, [&](std::string_view key) { return has_property(feature, key); });
    });
  };
  // Reviews are tested first because they can also carry a date or a Maps link, which the next
  // test would take for saved places.
  if (any({"five_star_rating_published", "review_text_published"})) return Kind::Reviews;
  if (any({"date", "Published", "Updated", "google_maps_url", "Google Maps URL", "Comment"})) return Kind::SavedPlaces;
  // `all_of` is true for an empty range, so without the first test an empty collection would count
  // as labeled places.
  if (!features.empty() && std::ranges::all_of(features, [](const json& feature) {
        return has_property(feature, "address") && has_property(feature, "name");
      }))
    return Kind::LabeledPlaces;
  return std::nullopt;
}

// Absent when the text is not a list of places; an empty vector when it is one without usable
// rows. `import` passes over the first but still writes a document for the second.
std::optional<std::vector<Place>> places_from_csv(std::string_view text) {
  const auto rows = filing::doc::csv_rows(text);
  std::size_t at = 0;
  // The header is the first row with a "url" cell, so lines standing above it are skipped.
  for (; at < rows.size(); ++at)
    if (std::ranges::any_of(rows[at], [](const std::string& c) { return unicode::ascii_lower(unicode::trim(c)) == "url"; })) break;
  if (at == rows.size()) return std::nullopt;
  std::vector<std::string> header;
  for (const auto& c : rows[at]) header.push_back(lowered_header(c));
  const auto url = column(header, {"url"});
  auto title = column(header, {"title", "titel", "titre", "titolo", "título", "tytuł", "タイトル", "标题", "제목", "название"});
  if (!title) {
    // A title heading in a language not listed above is accepted if at least one row below has a
    // Maps link in its URL column; the first column then serves as the title. This keeps unrelated
    // tables that merely have a "url" column out.
    const bool any_link = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(at) + 1, rows.end(),
                                      [&](const auto& row) { return takeout::is_maps_link(cell(row, url)); });
    if (!any_link) return std::nullopt;
    title = 0;
  }
  const auto note = column(header, {"note", "nota", "notiz", "notitie", "notatka", "remarque", "заметка", "メモ", "备注", "메모"});
  const auto comment = column(header, {"comment", "commento", "kommentar", "opmerking", "komentarz", "comentario",
                                       "comentário", "commentaire", "コメント", "评论", "댓글", "комментарий"});
  const auto tags = column(header, {"tag", "tags", "tagi", "etiquetas", "etichette", "étiquettes", "タグ", "标签", "태그", "теги"});
  std::vector<Place> places;
  for (auto row = rows.begin() + static_cast<std::ptrdiff_t>(at) + 1; row != rows.end(); ++row) {
    auto link = cell(*row, url);
    // A row without a link is left out, even if it has a title or a note.
    if (link.empty()) continue;
    Place place;
    place.title = cell(*row, title);
    if (place.title.empty()) place.title = link;
    place.url = std::move(link);
    for (const auto& column_at : {note, comment})
      if (auto text = cell(*row, column_at); !text.empty()) place.notes.push_back(std::move(text));
    if (const auto tagged = cell(*row, tags); !tagged.empty()) place.notes.push_back("tags: " + tagged);
    places.push_back(std::move(place));
  }
  return places;
}

// Keeps the first of the places with equal title and link, in their original order. The rest is
// not compared, so a later duplicate's differing note, rating or date is lost.
std::vector<Place> dedupe(const std::vector<Place>& places) {
  std::set<std::pair<std::string, std::optional<std::string>>> seen;
  std::vector<Place> out;
  for (const auto& place : places)
    if (seen.emplace(place.title, place.url).second) out.push_back(place);
  return out;
}

// One list item per place, with the parts it lacks left out. The verb shows only before a date.
filing::doc::Doc places_doc(std::string_view title, std::optional<std::string_view> list, const std::vector<Place>& places,
                    std::string_view verb) {
  filing::doc::Doc out;
  out.title = std::string(title);
  out.front.emplace_back("service", "Google Maps");
  if (list) out.front.emplace_back("list", std::string(*list));
  out.front.emplace_back("places", static_cast<std::uint64_t>(places.size()));
  auto& body = out.body;
  for (const auto& place : places) {
    body += "- " + (place.url ? filing::doc::link(place.title, *place.url) : place.title);
    // The address may have become the title in `place_from_feature`; it is then not written twice.
    if (place.address && *place.address != place.title) body += " — " + *place.address;
    if (place.rating) {
      body += " · ";
      // A rating of 4 gives "★★★★☆ (4/5)"; the loop relies on `stars_of` capping the value at 5.
      for (unsigned i = 0; i < 5; ++i) body += i < *place.rating ? "★" : "☆";
      body += fmt::format(" ({}/5)", *place.rating);
    }
    if (place.date)
      if (const auto local = calendar::local_time(place.date->time_since_epoch().count()))
        body += fmt::format(" · {} {} {} {}", verb, local->day, calendar::month_name(local->month), local->year);
    for (const auto& note : place.notes) body += " · " + note;
    if (place.review) {
      std::size_t start = 0;
      const auto& review = *place.review;
      while (start <= review.size()) {
        auto end = review.find('\n', start);
        auto line = std::string_view(review).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The two-space indent keeps each review line inside its place's list item, and blank
        // lines are dropped.
        if (line = unicode::trim(line); !line.empty()) body += fmt::format("\n  {}", line);
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    body += '\n';
  }
  if (places.empty()) body = "No places.\n";
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "maps", account);
  if (!folder) return fail(folder.error());
  filing::Report report;
  const auto list = takeout::folders(picked);
  std::set<std::string_view> maps_entries;
  for (const auto entry : takeout::entries_in(picked, list, takeout::Holds::Maps)) maps_entries.insert(entry);
  const auto names = picked.names();

  std::map<Kind, std::vector<Place>> collections;
  for (const auto& name : names) {
    if (takeout::hidden(name) || !unicode::lower(name).ends_with(".json")) continue;
    auto kind = kind_by_name(name);
    // With several files, one needs a known name or a place in the Maps folder to be read. A file
    // picked alone is tried under any name, and its content decides.
    if (names.size() > 1 && !kind && !maps_entries.contains(name)) continue;
    auto value = picked.read_json(name);
    // JSON that cannot be read is passed over here, whereas a CSV that cannot be read ends the
    // import further down.
    if (!value || !value->is_object()) continue;
    const auto type = value->find("type");
    const auto features = value->find("features");
    if (type == value->end() || *type != "FeatureCollection" || features == value->end() || !features->is_array())
      continue;
    if (!kind) kind = kind_by_content(*features);
    if (!kind) continue;
    // Files of one kind gather in one collection. The entry exists even if no feature yields a
    // place, so the export counts as recognized and the document says "No places."
    auto& places = collections[*kind];
    for (const auto& feature : *features)
      if (auto place = place_from_feature(feature)) places.push_back(std::move(*place));
  }
  bool found = !collections.empty();
  for (const auto& [kind, places] : collections) {
    const auto& info = kKinds[static_cast<std::size_t>(kind)];
    auto path = join(*folder, info.file);
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_text(drive, *path, places_doc(info.title, std::nullopt, dedupe(places), info.verb).render(),
                                 std::nullopt, report);
        !put)
      return fail(put.error());
  }

  const bool is_takeout = takeout::looks_like_takeout(picked);
  std::set<std::string_view> saved_entries;
  for (const auto entry : takeout::entries_in(picked, list, takeout::Holds::Saved)) saved_entries.insert(entry);
  std::map<std::string, std::vector<Place>> lists;
  for (const auto& name : names) {
    if (takeout::hidden(name) || !unicode::ascii_lower(name).ends_with(".csv")) continue;
    // In a Takeout, only CSV files of the Saved folder are considered, since other products export
    // tables too. Outside one, every CSV is tried and `places_from_csv` decides.
    if (is_takeout && !saved_entries.contains(name) && !takeout::in_folder_named(name, takeout::Holds::Saved)) continue;
    auto text = picked.read_lines(name);
    if (!text) return fail(text.error());
    auto places = places_from_csv(*text);
    if (!places) continue;
    const auto file = filing::archive::file_name(name);
    // The cut of four bytes relies on the ".csv" ending checked above. Files whose names come out
    // equal, such as one list found in two folders, are merged under that name.
    auto list_name = unicode::collapse_white_space(file.substr(0, file.size() - 4));
    found = true;
    auto& into = lists[list_name];
    into.insert(into.end(), std::make_move_iterator(places->begin()), std::make_move_iterator(places->end()));
  }
  if (!found) return fail(error::Import{refusal()});

  auto files = keep::ItemFiles::load(drive, fmt::format("maps {} {} lists", target.vault, account));
  if (!files) return fail(files.error());
  auto lists_folder = join(*folder, "lists");
  if (!lists_folder) return fail(lists_folder.error());
  for (const auto& [name, places] : lists) {
    // The list's name is normalized to NFC for its key, so an accented name stored composed in one
    // export and decomposed in another stands for the same list.
    auto path = files->path_adopting(drive, vpath::nfc(name), *lists_folder, name);
    if (!path) return fail(path.error());
    // Places from a CSV have no date, so the verb given here does not appear in the document.
    if (auto put = filing::doc::put_text(drive, *path, places_doc(name, name, dedupe(places), "saved").render(), std::nullopt,
                                 report);
        !put)
      return fail(put.error());
  }
  // Reached only when every list was written, as any failure above returns first. The move gives
  // up `files`, so it must not be used after this.
  if (auto saved = std::move(*files).save(drive); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::google_maps
