// Feature switches: finding them by loose names, the three sources of a value, and storing
// and removing values in the settings.
#include "pemrik_core/features.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace pemrik_core;
using namespace pemrik_core::features;

namespace {

// Sets one environment variable for the length of a test.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }

private:
  const char* name_;
};

// The tests decide every override themselves.
void clear_overrides() {
  for (const char* name : {"PEMRIK_FEATURE_FACE_SEARCH", "PEMRIK_FEATURE_WEB_ACCESS", "PEMRIK_FEATURE_RELAY_URL",
                           "PEMRIK_FEATURE_ANSWER_DETAILS", "PEMRIK_FEATURE_PHOTO_SEARCH", "PEMRIK_FEATURE_LINKEDIN"})
    ::unsetenv(name);
}

Setting current(const config::Config& config, const char* name) {
  auto found = setting(config, name);
  EXPECT_TRUE(found.has_value()) << name;
  return found ? *found : Setting{};
}

}  // namespace

TEST(Features, FindAcceptsLooseSpellings) {
  EXPECT_EQ((*find("Photo-Search"))->name, "photo_search");
  EXPECT_EQ((*find("  photo_search "))->name, "photo_search");
  EXPECT_EQ((*find(" Face-Search "))->name, "face_search");
  EXPECT_EQ(find("photo").error().message(),
            "invalid settings: there's no feature called \"photo\" (known: face_search, web_access, relay_url, "
            "answer_details, photo_search, linkedin)");
  config::Config config;
  EXPECT_EQ(reset(config, "nothing").error(), find("nothing").error());
}

TEST(Features, DefaultsInTableOrder) {
  clear_overrides();
  const auto all = list(config::Config{});
  ASSERT_EQ(all.size(), 6u);
  const std::pair<const char*, const char*> expected[] = {{"face_search", "off"}, {"web_access", "ngrok"},
                                                          {"relay_url", ""},      {"answer_details", "off"},
                                                          {"photo_search", "off"}, {"linkedin", "live"}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(all[i].name, expected[i].first);
    EXPECT_EQ(all[i].value, expected[i].second);
    EXPECT_EQ(all[i].source, Source::Default);
  }
  const auto json = to_json(all[0]);
  const std::string text = json.dump();
  EXPECT_TRUE(text.starts_with("{\"name\":\"face_search\",\"default\":\"off\",\"choices\":[\"on\",\"off\"],\"about\":\"Find people"));
  EXPECT_TRUE(text.ends_with("saved people.\",\"value\":\"off\",\"source\":\"default\"}")) << text;
}

TEST(Features, ValuesFromSettingsAndEnvironment) {
  clear_overrides();
  config::Config config;
  config.features["face_search"] = "ON";  // compared exactly: ignored
  EXPECT_EQ(current(config, "face_search").value, "off");
  EXPECT_EQ(current(config, "face_search").source, Source::Default);
  config.features["face_search"] = " on ";
  EXPECT_EQ(current(config, "face_search").value, "on");
  EXPECT_EQ(current(config, "face_search").source, Source::Settings);

  config.features["linkedin"] = "off";
  {
    ScopedVariable variable("PEMRIK_FEATURE_LINKEDIN", " Archive ");
    EXPECT_EQ(current(config, "linkedin").value, "archive");
    EXPECT_EQ(current(config, "linkedin").source, Source::Environment);
  }
  {
    ScopedVariable variable("PEMRIK_FEATURE_LINKEDIN", "maybe");
    EXPECT_EQ(current(config, "linkedin").value, "off");
    EXPECT_EQ(current(config, "linkedin").source, Source::Settings);
  }
  {
    ScopedVariable variable("PEMRIK_FEATURE_LINKEDIN", "live\xff");
    EXPECT_EQ(current(config, "linkedin").source, Source::Settings);
  }
  EXPECT_EQ(current(config, "linkedin").value, "off");  // read anew: the variable is gone
  {
    ScopedVariable variable("PEMRIK_FEATURE_RELAY_URL", "");
    EXPECT_EQ(current(config, "relay_url").value, "");
    EXPECT_EQ(current(config, "relay_url").source, Source::Environment);
  }
  {
    ScopedVariable variable("PEMRIK_FEATURE_RELAY_URL", "  MyRelay:7000 ");
    EXPECT_EQ(current(config, "relay_url").value, "myrelay:7000");
  }
}

TEST(Features, SetAndReset) {
  config::Config config;
  ASSERT_TRUE(set(config, "face_search", " ON ").has_value());
  EXPECT_EQ(config.features.at("face_search"), "on");
  EXPECT_EQ(set(config, "face_search", "yes").error().message(),
            "invalid settings: face_search is one of on, off, not \"yes\"");
  ASSERT_TRUE(set(config, "Web-Access", "Relay").has_value());
  EXPECT_EQ(config.features.at("web_access"), "relay");
  ASSERT_TRUE(set(config, "relay_url", "  MyRelay:7000 ").has_value());
  EXPECT_EQ(config.features.at("relay_url"), "MyRelay:7000");
  EXPECT_EQ(set(config, "nothing", "on").error().is<error::Config>(), true);

  const auto before = config.features;
  ASSERT_TRUE(reset(config, "answer_details").has_value());
  EXPECT_EQ(config.features, before);
  ASSERT_TRUE(reset(config, "face-search").has_value());
  EXPECT_FALSE(config.features.contains("face_search"));
}
