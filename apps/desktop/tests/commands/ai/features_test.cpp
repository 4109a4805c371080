// The feature switches through pemrik-cmd: the list with its sources, names and values
// normalised, the refusals, and the environment's override.
#include "cmd_fixture.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_desktop::testing {
namespace {

using Features = CmdTest;

// Looks up one switch by name in a reply that lists them all, and gives null when it isn't there,
// so a check on its fields then fails. The tests change switches by command, by editing the
// settings directly or through the environment, and compare the value in force and its source with
// what the drive has stored. Those can differ, which is why both are read.
nlohmann::json feature(const std::string& reply, std::string_view name) {
  auto list = nlohmann::json::parse(reply);
  for (const auto& one : list["ok"])
    if (one["name"] == name) return one;
  return nullptr;
}

TEST_F(Features, ListsEverySwitchAtItsDefault) {
  auto reply = cmd().call("list_features");
  auto list = nlohmann::json::parse(reply)["ok"];
  ASSERT_EQ(list.size(), 6u) << reply;
  std::vector<std::string> names;
  for (const auto& one : list) {
    names.push_back(one["name"]);
    EXPECT_EQ(one["source"], "default");
  }
  // The order is part of the check, and the refusal of an unknown name lists the switches in the
  // same order. A new switch changes both.
  EXPECT_EQ(names, (std::vector<std::string>{"face_search", "web_access", "relay_url", "answer_details", "photo_search", "linkedin"}));
  // Parsing sorts the keys, so the order of the fields can be checked only on the raw reply.
  EXPECT_TRUE(reply.starts_with(R"({"ok":[{"name":"face_search","default":"off","choices":["on","off"],"about":")")) << reply;
}

TEST_F(Features, SetFeatureNormalisesAndRefuses) {
  // " answer-details " is trimmed and its dash becomes an underscore; " ON " becomes "on".
  EXPECT_EQ(feature(cmd().call("set_feature", R"({"name":" answer-details ","value":" ON "})"), "answer_details")["value"], "on");
  EXPECT_EQ(settings().features.at("answer_details"), "on");
  EXPECT_EQ(cmd().call("set_feature", R"({"name":"web_access","value":"Tunnel"})"),
            R"({"error":"invalid settings: web_access is one of ngrok, relay, off, not \"tunnel\""})");
  // The refusal quotes the name as normalised, "dark_mode", not as typed.
  EXPECT_EQ(cmd().call("set_feature", R"({"name":"Dark-Mode","value":"on"})"),
            R"x({"error":"invalid settings: there's no feature called \"dark_mode\" (known: face_search, web_access, relay_url, answer_details, photo_search, linkedin)"})x");
  EXPECT_EQ(cmd().call("set_feature", R"({"name":"FACE_search","value":"yes"})"), R"({"error":"face search is on or off"})");
  EXPECT_EQ(feature(cmd().call("set_feature", R"({"name":"relay_url","value":" relay.example:7000 "})"), "relay_url")["value"], "relay.example:7000");
  // A blank value removes the stored address, so the source goes back to the default and the key
  // is gone from the settings.
  EXPECT_EQ(feature(cmd().call("set_feature", R"({"name":"relay_url","value":"  "})"), "relay_url")["source"], "default");
  EXPECT_FALSE(settings().features.contains("relay_url"));
  // A value typed by hand that isn't allowed reads as the default.
  edit([](auto& settings) { settings.features["linkedin"] = "maybe"; });
  auto linkedin = feature(cmd().call("list_features"), "linkedin");
  EXPECT_EQ(linkedin["value"], "live");
  EXPECT_EQ(linkedin["source"], "default");
}

TEST_F(Features, TheEnvironmentWinsAndStartsNoIndexing) {
  // The variable has to be there when the driver starts, so this test makes its own.
  CommandDriver driver(root(), {"HOME=" + home().string(), "PEMRIK_FEATURE_PHOTO_SEARCH=off"});
  auto photo = feature(driver.call("set_feature", R"({"name":"photo-search","value":"ON"})"), "photo_search");
  EXPECT_EQ(photo["value"], "off");
  EXPECT_EQ(photo["source"], "environment");
  // The choice is stored although the environment overrides it, so it takes effect once the
  // variable is gone.
  EXPECT_EQ(settings().features.at("photo_search"), "on");
  EXPECT_EQ(driver.call("list_features").find("photos-done"), std::string::npos);
  // Switching photo search on would be the moment to start indexing; with the value in force still
  // off, the driver must send nothing besides its replies.
  EXPECT_TRUE(driver.others().empty());
}

TEST_F(Features, FaceSearchOffStoresOffWithAnEmptyValue) {
  // Unlike relay_url, an empty value here is stored as "off" and counts as a setting.
  EXPECT_EQ(feature(cmd().call("set_feature", R"({"name":"face_search","value":""})"), "face_search")["source"], "settings");
  EXPECT_EQ(settings().features.at("face_search"), "off");
}

}  // namespace
}  // namespace pemrik_desktop::testing
