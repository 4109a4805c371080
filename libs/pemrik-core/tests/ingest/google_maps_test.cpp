/*
 * Follows map places from the smallest unit to a full import: one JSON feature becomes a Place, a
 * set of features or a file name yields a Kind, a CSV becomes a saved list, and a whole archive
 * becomes Markdown documents in the drive. The early tests call the parsing functions directly,
 * while the MapsImport fixture goes through the "google-maps" connector. Zones are fixed where
 * dates are printed, since the day shown depends on local time.
 */
#include "pemrik_core/ingest/google_maps.hpp"

#include "fixture.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core_testing/zip_archive.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::testing {
namespace {

using namespace ingest::google_maps;
using nlohmann::json;

// Gives no value when the feature has nothing to name the place by. The text must be valid JSON,
// as json::parse throws otherwise.
std::optional<Place> place(std::string_view feature) { return place_from_feature(json::parse(feature)); }

TEST(MapsPlaces, FeaturesNameTheirPlace) {
  // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC. The review dated 23:30
  // UTC on 4 March is therefore printed as 5 March.
  const ScopedZone zone{"CET-1"};
  const auto bare = place(R"({"geometry":{"coordinates":[13.4,52.5]},"properties":{}})");
  ASSERT_TRUE(bare);
  // Coordinates arrive longitude first, as in GeoJSON, and are turned round: [13.4,52.5] is titled
  // with latitude 52.5 first. The title has five decimals, the link just the digits needed.
  EXPECT_EQ(bare->title, "52.50000, 13.40000");
  EXPECT_EQ(bare->url, "https://www.google.com/maps/search/?api=1&query=52.5,13.4");
  // The point 0,0 counts as no position, so without a name or address nothing is left to make a
  // place from. A lone coordinate or null properties must be survived in the same way.
  EXPECT_FALSE(place(R"({"geometry":{"coordinates":[0,0]},"properties":{}})"));
  EXPECT_FALSE(place(R"({"geometry":{"coordinates":[1]},"properties":null})"));
  EXPECT_EQ(place(R"({"geometry":{"coordinates":[0,0]},"properties":{"address":" 1  Main St "}})")->title, "1 Main St");
  // A location that is plain text is ignored, and the feature's own title wins over the name
  // nested in "Location".
  EXPECT_EQ(place(R"({"properties":{"location":"x","Location":{"name":"No"},"Title":"Yes"}})")->title, "Yes");

  const auto full = place(R"({"properties":{"Location":{"Business Name":"Café","Address":"Rue 1","Comment":"c"},
      "Comment":"c","google_maps_url":"https://maps.google.com/?cid=1","date":"2021-03-04T23:30:00Z",
      "Updated":"2020-01-01T00:00:00Z","five_star_rating_published":7,"review_text_published":"  Good\n\nfood  "}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->title, "Café");
  EXPECT_EQ(full->address, "Rue 1");
  // The nested and the outer comment are both kept, even when they are equal.
  EXPECT_EQ(full->notes, (std::vector<std::string>{"c", "c"}));
  // The 7 in the input is capped at 5, which keeps the row of stars within its five places.
  EXPECT_EQ(full->rating, 5u);
  EXPECT_EQ(full->review, "Good\n\nfood");
  EXPECT_EQ(places_doc("Your reviews", std::nullopt, {*full}, "reviewed").body,
            "- [Café](https://maps.google.com/?cid=1) — Rue 1 · ★★★★★ (5/5) · reviewed 5 March 2021 · c · c\n"
            "  Good\n  food\n");
  // An unreadable "date" leaves the place undated; the readable "Updated" beside it is not used
  // instead.
  EXPECT_FALSE(place(R"({"properties":{"name":"x","date":"yesterday","Updated":"2020-01-01T00:00:00Z"}})")->date);
  // Whole numbers count, bare or quoted. 4.0 is dropped like 4.5, because JSON parsing makes it a
  // floating-point value.
  const std::pair<const char*, std::optional<unsigned>> ratings[] = {
      {"3", 3}, {"\"4\"", 4}, {"4.5", {}}, {"4.0", {}}, {"-1", {}}, {"\"four\"", {}}, {"\"+2\"", 2}};
  // Doubled braces are literal ones to fmt; the single {} takes the rating as raw JSON, so quoted
  // cases reach the parser as strings.
  for (const auto& [rating, stars] : ratings)
    EXPECT_EQ(place(fmt::format(R"({{"properties":{{"name":"x","five_star_rating_published":{}}}}})", rating))->rating,
              stars)
        << rating;
}

TEST(MapsPlaces, KindsByContentAndByName) {
  EXPECT_EQ(kind_by_content(json::array()), std::nullopt);
  // One feature without a name is enough to rule out labeled places; the same first feature alone
  // is accepted below.
  EXPECT_EQ(kind_by_content(json::parse(R"([{"properties":{"name":"a","address":"b"}},{"properties":{"address":"c"}}])")),
            std::nullopt);
  EXPECT_EQ(kind_by_content(json::parse(R"([{"properties":{"name":"a","address":"b"}}])")), Kind::LabeledPlaces);
  // The presence of the key decides, even with a null value.
  EXPECT_EQ(kind_by_content(json::parse(R"([{"properties":{"Comment":null}}])")), Kind::SavedPlaces);
  EXPECT_EQ(kind_by_content(json::parse(R"([{"properties":{"date":1}},{"properties":{"review_text_published":1}}])")),
            Kind::Reviews);
  // The folder and the letter case don't matter, and translated file names are known.
  EXPECT_EQ(kind_by_name("Takeout/Maps/GESPEICHERTE ORTE.json"), Kind::SavedPlaces);
  EXPECT_EQ(kind_by_name("x/クチコミ.json"), Kind::Reviews);
  EXPECT_EQ(kind_by_name("places.json"), std::nullopt);
}

TEST(MapsPlaces, SavedListsFromCsv) {
  const auto list = places_from_csv("Title,Note,URL,Tags,Comment\nCafé,, https://maps.google.com/?cid=1 ,a  b,nice\n"
                                    "Untitled,,   ,,\n");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().title, "Café");
  EXPECT_EQ(list->front().url, "https://maps.google.com/?cid=1");
  // The empty Note adds nothing, Comment comes first, and the tags get a prefix with their double
  // space reduced to one. The second row has a blank URL and gives no place.
  EXPECT_EQ(list->front().notes, (std::vector<std::string>{"nice", "tags: a b"}));
  // Having a URL column is not enough: some row must point to Google Maps. The next table has such
  // a link, but under "Link". Once one row qualifies, other addresses in the table are kept too,
  // as the Home example shows.
  EXPECT_FALSE(places_from_csv("Name,URL\nx,https://example.com\n"));
  EXPECT_FALSE(places_from_csv("Name,Link\nx,https://maps.google.com/\n"));
  const auto untitled = places_from_csv("Name,URL\nHome,https://www.google.com/maps/place/x\n,https://example.com\n");
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->at(0).title, "Home");
  EXPECT_EQ(untitled->at(1).title, "https://example.com");
  const auto titled_a = [](std::optional<std::string> url, std::optional<unsigned> rating) {
    Place place{};
    place.title = "a";
    place.url = std::move(url);
    place.rating = rating;
    return place;
  };
  // Entries with the same title and URL merge even if just one has a rating. The entry without a
  // URL stays separate, so three become two.
  EXPECT_EQ(dedupe({titled_a({}, {}), titled_a("u", {}), titled_a("u", 3)}).size(), 2u);
}

class MapsImport : public DriveTest {
protected:
  // The counter gives each pick a new file name, so an import that changes nothing can't be
  // relying on the name of the zip.
  Result<filing::Report> run(const std::vector<std::pair<std::string, std::string>>& members) {
    const auto file = picks_.path() / ("pick" + std::to_string(count_++) + ".zip");
    write_file(file, zip_of(members));
    return connectors::import(drive(), "google-maps", file, filing::Target{"persona", std::nullopt});
  }
  std::string doc(std::string_view name) const { return read_file(root() / "persona/maps/me" / name); }
  ScopedZone zone_{"UTC0"};
  TempFolder picks_;
  int count_ = 0;
};

TEST_F(MapsImport, CollectionsAndListsBecomeDocuments) {
  // Both features share a title and a link, so they end up as one line that keeps the date, rating
  // and comment of the fuller one.
  const std::string saved =
      R"({"type":"FeatureCollection","features":[{"properties":{"Title":"Tower","google_maps_url":"https://maps.google.com/?cid=2",
         "date":"2024-01-02T10:00:00Z","five_star_rating_published":3,"Comment":"a"},"geometry":{"coordinates":[2.29,48.85]}},
         {"properties":{"Title":"Tower","google_maps_url":"https://maps.google.com/?cid=2"}}]})";
  const std::string reviews = R"({"type":"FeatureCollection","features":[]})";
  const std::string list = "Title,URL\nPark,https://www.google.com/maps/place/p\n";
  const std::vector<std::pair<std::string, std::string>> takeout = {
      {"Takeout/archive_browser.html", "<html></html>"},
      {"Takeout/Maps (Meine Orte)/Rezensionen.json", reviews},
      {"Takeout/Maps (Meine Orte)/Gespeicherte Orte.json", saved},
      {"Takeout/Maps (Meine Orte)/other.json", R"({"type":"FeatureCollection","features":[{"properties":{"name":"n","address":"a"}}]})"},
      {"Takeout/Gespeichert/  Road   trip .CSV", list},
      {"Takeout/Saved/More/Road trip.csv", "Title,URL\nPark,https://www.google.com/maps/place/p\nLake,https://www.google.com/maps/place/l\n"},
      {"Takeout/Drive/notes.csv", list}};
  auto report = run(takeout);
  ASSERT_TRUE(report) << report.error().message();
  // Seven members give four documents: saved places, reviews, labeled places and one list. The two
  // CSV files have the same name once spaces are tidied, so their rows are joined and Park appears
  // once.
  EXPECT_EQ(report->added, 4u);
  EXPECT_EQ(doc("saved places.md"),
            "---\nservice: \"Google Maps\"\nplaces: 1\n---\n\n# Saved places\n\n"
            "- [Tower](https://maps.google.com/?cid=2) · ★★★☆☆ (3/5) · saved 2 January 2024 · a\n");
  // An empty collection has no content to judge by, so its translated file name decides the kind,
  // and a document is still written.
  EXPECT_NE(doc("reviews.md").find("No places."), std::string::npos);
  EXPECT_NE(doc("labeled places.md").find("- n — a\n"), std::string::npos);
  EXPECT_EQ(doc("lists/Road trip.md"),
            "---\nservice: \"Google Maps\"\nlist: \"Road trip\"\nplaces: 2\n---\n\n# Road trip\n\n"
            "- [Park](https://www.google.com/maps/place/p)\n- [Lake](https://www.google.com/maps/place/l)\n");
  EXPECT_FALSE(std::filesystem::exists(root() / "persona/maps/me/lists/notes.md"));

  const auto before = snapshot(root());
  auto again = run(takeout);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unchanged, 4u);
  EXPECT_EQ(snapshot(root()), before);

  // One picked file is read whatever its name; beside other entries outside the Maps folders it is not.
  const std::string rated = R"({"type":"FeatureCollection","features":[{"properties":{"name":"R","five_star_rating_published":4}}]})";
  ASSERT_TRUE(run({{"export.json", rated}}));
  EXPECT_NE(doc("reviews.md").find("- R · ★★★★☆ (4/5)"), std::string::npos);
  auto refused = run({{"x/export.json", rated}, {"x/readme.txt", "hi"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "this doesn't look like a Google Maps export: choose Maps (your places) and Saved on takeout.google.com");
}

}  // namespace
}  // namespace pemrik_core::testing
