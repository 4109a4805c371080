// The people commands without a face model: the status of a drive never indexed, people kept
// when face search is switched off and gone only when the face data is deleted, and the
// engine's refusals as they reach the window.
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/faces/people.hpp"
#include "pemrik_core/features.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Harness;

json value(const Answer& answer) {
  EXPECT_TRUE(answer.ok()) << answer.body;
  return answer.ok() ? json::parse(answer.body) : json();
}

class Faces : public ::testing::Test {
protected:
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
  ASSERT_TRUE(pemrik_core::faces::save_people(harness_.root(), {{"Ann", {"abc:0"}}}));
  EXPECT_EQ(harness_.call("set_face_search", R"({"on": false})").answer, Answer::null());
  EXPECT_EQ(value(harness_.call("face_status").answer)["on"], false);
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value(R"([{"name":"Ann","face_ids":["abc:0"]}])"));
  EXPECT_EQ(harness_.call("delete_face_data").answer, Answer::null());
  EXPECT_FALSE(fs::exists(pemrik_core::faces::people_file(harness_.root())));
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value("[]"));
}

TEST_F(Faces, RefusalsReachTheWindowAsTheEnginesSentences) {
  EXPECT_EQ(harness_.call("detect_faces", R"({"image": "aGk="})").answer,
            Answer::error("invalid settings: face search is off; turn it on in Settings"));
  EXPECT_EQ(harness_.call("detect_faces", R"({"image": "abc"})").answer,
            Answer::error("invalid settings: give a base64 photo smaller than 100 MB"));
  switch_on();
  ASSERT_TRUE(pemrik_core::faces::save_people(harness_.root(), {{"Ann", {"abc:0"}}}));
  EXPECT_EQ(harness_.call("rename_person", R"({"old": "Bob", "new": "Rob"})").answer,
            Answer::error("invalid settings: that person wasn't found"));
  EXPECT_EQ(harness_.call("forget_person", R"({"name": "Bob"})").answer, Answer::null());
  EXPECT_EQ(harness_.call("rename_person", R"({"old": "Ann", "new": "Anna"})").answer, Answer::null());
  EXPECT_EQ(harness_.call("list_people").answer, Answer::value(R"([{"name":"Anna","face_ids":["abc:0"]}])"));
}

}  // namespace
}  // namespace pemrik_desktop
