// The people commands: without a face model, the status of a drive never indexed, people
// kept when face search is switched off and gone only when the face data is deleted, and the
// engine's refusals as they reach the window; on the stand-in face models fetched from a hub
// on loopback, the catch-up's progress, switching off and on again, and the logged searches.
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/activity.hpp"
#include "pemrik_core/faces/model.hpp"
#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/features.hpp"
#include "pemrik_core/hash.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed_testing/stand_in_hub.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Harness;

// The tests call the people commands by name through one harness per test and check answers,
// progress events, the people file and the activity log. Switching face search on by command
// answers first and does its work in the background, so the model tests wait for the run's last
// event before they look at the index. `Faces` needs no models; `FacesOnModels` adds a hub, a
// cache folder and three painted photos. The model catalogue and the loaded model are shared by
// the whole process, so that fixture replaces both before a test and puts them back after it.
json value(const Answer& answer) {
  EXPECT_TRUE(answer.ok()) << answer.body;
  // EXPECT_TRUE doesn't stop the test, so a refused answer becomes a null value here; its body is
  // a sentence, and parsing that as JSON would throw.
  return answer.ok() ? json::parse(answer.body) : json();
}

class Faces : public ::testing::Test {
protected:
  // Edits the settings directly instead of calling `set_face_search`, so no catch-up starts and no
  // model is needed.
  void switch_on() {
    harness_.edit([](pemrik_core::config::Config& settings) { ASSERT_TRUE(pemrik_core::features::set(settings, "face_search", "on")); });
  }
  Harness harness_;
};

TEST_F(Faces, ADriveNeverIndexedHasNoFacesAndNoPeople) {
  const json status = value(harness_.call("face_status").answer);
  EXPECT_EQ(status["on"], false);
  EXPECT_EQ(status["indexed_count"], 0);
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value("[]"));
}

TEST_F(Faces, SwitchingOffKeepsThePeopleUntilTheyAreDeleted) {
  switch_on();
  // The person is written straight to the people file; no photo or index stands behind the id
  // "abc:0".
  ASSERT_TRUE(pemrik_core::faces::save_people(harness_.root(), {{"Ann", {"abc:0"}}}));
  EXPECT_EQ(harness_.call("set_face_search", R"({"on": false})").answer, Answer::null());
  EXPECT_EQ(value(harness_.call("face_status").answer)["on"], false);
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value(R"([{"name":"Ann","face_ids":["abc:0"]}])"));
  EXPECT_EQ(harness_.call("delete_face_data").answer, Answer::null());
  // Deleting must remove the file itself, not just empty it. The empty list below then shows that
  // a missing file reads as no people.
  EXPECT_FALSE(fs::exists(pemrik_core::faces::people_file(harness_.root())));
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value("[]"));
}

TEST_F(Faces, RefusalsReachTheWindowAsTheEnginesSentences) {
  EXPECT_EQ(harness_.call("detect_faces", R"({"image": "aGk="})").answer,
            Answer::error("invalid settings: face search is off; turn it on in Settings"));
  // Face search is still off, yet this answer is about the photo: the image text is checked before
  // the setting. "abc" is no complete base64 group of four characters, while the text above is
  // valid and gets as far as the setting.
  EXPECT_EQ(harness_.call("detect_faces", R"({"image": "abc"})").answer,
            Answer::error("invalid settings: give a base64 photo smaller than 100 MB"));
  switch_on();
  ASSERT_TRUE(pemrik_core::faces::save_people(harness_.root(), {{"Ann", {"abc:0"}}}));
  EXPECT_EQ(harness_.call("rename_person", R"({"old": "Bob", "new": "Rob"})").answer,
            Answer::error("invalid settings: that person wasn't found"));
  // Forgetting an unknown name succeeds, unlike renaming one, because the person is absent
  // afterwards either way.
  EXPECT_EQ(harness_.call("forget_person", R"({"name": "Bob"})").answer, Answer::null());
  EXPECT_EQ(harness_.call("rename_person", R"({"old": "Ann", "new": "Anna"})").answer, Answer::null());
  // A rename changes only the name; the face ids stay with the person.
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value(R"([{"name":"Anna","face_ids":["abc:0"]}])"));
}

// A drive with face search off, an empty model cache and a hub serving the stand-in face
// models whose faces are red 32-pixel cells (their blue pattern tells who they are).
class FacesOnModels : public Faces {
protected:
  void SetUp() override {
    auto catalogue = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red", hub_.address());
    // The set is copied, and served by the hub, before the catalogue is moved away below. Tests
    // use the copy to find a model file's path on the hub.
    faces_ = catalogue.faces;
    hub_.serve_all(catalogue.faces, pemrik_embed::testing::stand_in_set("faces-red"));
    pemrik_embed::use_catalogue(std::move(catalogue));
    // A model left loaded by an earlier test would otherwise stay in the process and be used in
    // place of this catalogue's.
    drop_loaded_models();
    ASSERT_TRUE(harness_.drive().add_vault("Personal"));
    // The three photos differ in their first number (4, 5 and 6) but share the pattern "left", so
    // they show one person. The tests search with {3, 3, "left"}, the same person in a picture
    // that none of the photos repeats.
    for (int i = 1; i <= 3; ++i) paint("/personal/ann" + std::to_string(i) + ".png", {{3 + i, 3, "left"}});
  }
  void TearDown() override {
    drop_loaded_models();
    pemrik_embed::use_catalogue(pemrik_embed::built_in_catalogue());
  }
  static void drop_loaded_models() {
    // The model is reset while its lock is held, so it isn't taken away from a thread that holds
    // the lock to use it.
    auto slot = pemrik_core::faces::model_lock().lock();
    if (slot) (**slot).model.reset();
  }
  void paint(const std::string& path, const std::vector<pemrik_embed::testing::RedFace>& faces) {
    pemrik_embed::testing::write_red_faces(harness_.real(path), faces);
  }
  // The "faces-progress" payloads until one that ends a run (done, error or stopped).
  std::vector<json> progress_until_the_end() {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < deadline;) {
      std::vector<json> sent;
      for (const auto& event : harness_.app().events("faces-progress")) sent.push_back(json::parse(event.payload));
      // Only "download" and "index" mean that a run goes on; another phase as the last event ends
      // the wait. The whole list is returned, since callers also check the steps before the end.
      if (!sent.empty() && sent.back()["phase"] != "download" && sent.back()["phase"] != "index") return sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the catch-up did not end";
    return {};
  }
  std::string photo_text(const std::vector<pemrik_embed::testing::RedFace>& faces) {
    // The query photo lies beside the drive, not in it, so it never adds to the three indexed
    // photos.
    const auto file = harness_.folder() / "query.png";
    pemrik_embed::testing::write_red_faces(file, faces);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return pemrik_core::hash::base64(bytes.str());
  }
  std::vector<pemrik_core::activity::Event> log() const { return pemrik_core::activity::read(harness_.drive()).value(); }

  // Members are built in order and the base class comes first, so the harness's folder exists when
  // this path is made. A cache folder inside it starts empty for each test, which forces a real
  // download.
  testing::Env cache_{"XDG_CACHE_HOME", (harness_.folder() / "cache").string()};
  pemrik_embed::testing::StandInHub hub_;
  pemrik_embed::ModelSet faces_;
};

TEST_F(FacesOnModels, SwitchingOnFetchesTheModelsThenIndexesEveryPhotoAndEndsWithOneDone) {
  const auto switched = harness_.call("set_face_search", R"({"on": true})");
  EXPECT_EQ(switched.answer, Answer::null());
  const auto sent = progress_until_the_end();
  // Five is the least a full run can send: one download step, three photos and the end.
  ASSERT_GE(sent.size(), 5u);
  std::size_t at = 0;
  std::uint64_t fetched = 0;
  // `at` runs on through the checks below, so the order is tested too: downloads first, then
  // photos, then the end.
  for (; at < sent.size() && sent[at]["phase"] == "download"; ++at) {
    EXPECT_EQ(sent[at]["completed"], 0);
    EXPECT_EQ(sent[at]["total"], 0);
    // The byte count may repeat between two events but must not fall. The photo counts stay 0
    // until indexing starts.
    EXPECT_GE(sent[at]["bytes"].get<std::uint64_t>(), fetched);
    fetched = sent[at]["bytes"];
  }
  EXPECT_GT(at, 0u) << "no download progress";
  EXPECT_GT(fetched, 0u);
  for (std::uint64_t photo = 1; photo <= 3; ++photo, ++at) {
    ASSERT_LT(at, sent.size());
    // Comparing parsed values ignores key order. From here on the byte count is 0 again.
    EXPECT_EQ(sent[at], json({{"phase", "index"}, {"completed", photo}, {"total", 3}, {"bytes", 0}}));
  }
  // Exactly one event may remain, so a second "done" or a stray step fails here.
  ASSERT_EQ(at + 1, sent.size());
  // This one is compared as text, which also fixes the order of the keys the window receives.
  EXPECT_EQ(harness_.app().events("faces-progress").back().payload, R"({"phase":"done","completed":3,"total":3,"bytes":0})");
  const json status = value(harness_.call("face_status").answer);
  EXPECT_EQ(status, json({{"on", true}, {"indexed_count", 3}, {"model_ready", true}}));
}

// Features turns face search on with the People section's own catch-up: a model the hub
// fails to send ends the run with its error payload, not in silence.
TEST_F(FacesOnModels, TurningItOnInFeaturesRunsTheCatchUpThatReportsItsFailure) {
  // Only the first model file is refused with a 503; the hub still serves the others.
  hub_.rules({{pemrik_embed::testing::StandInHub::path_of(faces_, faces_.files.front()), {{"status", 503}}}});
  const auto switched = harness_.call("set_feature", R"({"name": "face_search", "value": "on"})");
  // Switching on succeeds even so, as the failed fetch shows up later, in the events.
  ASSERT_TRUE(switched.answer.ok()) << switched.answer.body;
  const auto sent = progress_until_the_end();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["phase"], "error") << sent.back();
  // `value` gives "" when the key is absent, so this demands an error text that is both there and
  // not empty.
  EXPECT_NE(sent.back().value("error", ""), "") << sent.back();
  EXPECT_TRUE(harness_.app().events("faces-progress").back().payload.starts_with(R"({"error":")"));
}

TEST_F(FacesOnModels, OffThenOnKeepsThePeopleAndTheirPhotos) {
  EXPECT_EQ(harness_.call("set_face_search", R"({"on": true})").answer, Answer::null());
  ASSERT_EQ(progress_until_the_end().back()["phase"], "done");
  // The id has to come from a detection, since naming a person takes the ids of faces already
  // found.
  const json found = value(harness_.call("detect_faces", json({{"image", photo_text({{3, 3, "left"}})}}).dump()).answer);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(harness_.call("name_person", json({{"name", "Ann"}, {"faceIds", {found[0]["id"]}}}).dump()).answer, Answer::null());

  EXPECT_EQ(harness_.call("set_face_search", R"({"on": false})").answer, Answer::null());
  // The person is still kept at this point, so the refusal comes from the setting and not from a
  // missing name.
  EXPECT_EQ(harness_.call("find_person_named", R"({"name": "Ann"})").answer,
            Answer::error("invalid settings: face search is off; turn it on in Settings"));
  EXPECT_EQ(harness_.call("set_face_search", R"({"on": true})").answer, Answer::null());
  progress_until_the_end();

  const json people = value(harness_.call("list_people").answer);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0]["name"], "Ann");
  // Still three: a second catch-up must not count the same photos twice.
  EXPECT_EQ(value(harness_.call("face_status").answer)["indexed_count"], 3);
  const json named = value(harness_.call("find_person_named", R"({"name": "Ann"})").answer);
  EXPECT_EQ(named["matches"].size(), 3u);
}

TEST_F(FacesOnModels, EverySearchIsLoggedAsTheUsersWithItsPathsOrItsError) {
  EXPECT_EQ(harness_.call("set_face_search", R"({"on": true})").answer, Answer::null());
  ASSERT_EQ(progress_until_the_end().back()["phase"], "done");

  EXPECT_EQ(harness_.call("find_person", R"({"image": ""})").answer,
            Answer::error("invalid settings: give one photo (image or path), or a person's name"));
  const json found = value(harness_.call("find_person", json({{"image", photo_text({{3, 3, "left"}})}}).dump()).answer);
  EXPECT_EQ(found["faces"].size(), 1u);
  ASSERT_EQ(found["matches"].size(), 3u);
  // An unknown name is no error: it gives empty lists, and is logged below without an error or
  // paths.
  const json nobody = value(harness_.call("find_person_named", R"({"name": "Nobody"})").answer);
  EXPECT_EQ(nobody.dump(), R"({"faces":[],"matches":[]})");

  const auto entries = log();
  // Three searches, three entries: the refused one counts, while switching face search on leaves
  // none. They come in the order of the calls.
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.client, "you");
    // A search by name is logged under the same tool as a search by photo.
    EXPECT_EQ(entry.tool, "find_person");
    EXPECT_EQ(entry.detail, "Looked for a person in photos");
  }
  EXPECT_EQ(entries[0].error, "invalid settings: give one photo (image or path), or a person's name");
  EXPECT_TRUE(entries[0].paths.empty());
  EXPECT_FALSE(entries[1].error);
  std::vector<std::string> matched;
  for (const auto& match : found["matches"]) matched.push_back(match["path"]);
  // The logged paths must match the answer's in order as well as in content.
  EXPECT_EQ(entries[1].paths, matched);
  EXPECT_FALSE(entries[2].error);
  EXPECT_TRUE(entries[2].paths.empty());
}

}  // namespace
}  // namespace pemrik_desktop
