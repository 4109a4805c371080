// Named people: the people file's layout, name rules, renaming, forgetting and pruning, and
// the face search switch.
#include "pemrik_core/faces/people.hpp"

#include "pemrik_core/faces/index.hpp"
#include "pemrik_core/features.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace pemrik_core::faces {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

template <typename T>
std::string message_of(const T& result) {
  return result ? "ok" : result.error().message();
}

class PeopleTest : public testing::DriveTest {};

TEST_F(PeopleTest, ThePeopleFileKeepsItsLayout) {
  ASSERT_TRUE(save_people(root(), {}));
  EXPECT_EQ(read_file(people_file(root())), "{}");
  ASSERT_TRUE(save_people(root(), {{"Zoe", {"z1"}}, {"Ann", {"a1", "a2"}}}));
  EXPECT_EQ(read_file(people_file(root())), "{\n  \"Ann\": [\n    \"a1\",\n    \"a2\"\n  ],\n  \"Zoe\": [\n    \"z1\"\n  ]\n}");
  struct stat info {};
  ASSERT_EQ(::stat(people_file(root()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*people(root()), (People{{"Ann", {"a1", "a2"}}, {"Zoe", {"z1"}}}));

  // A rename that can't replace the file keeps the old one.
  fs::remove(people_file(root()));
  fs::create_directories(people_file(root()) / "stuck");
  EXPECT_TRUE(message_of(save_people(root(), {})).starts_with("invalid settings: failed to persist temporary file: "));
  fs::remove_all(people_file(root()));
  write_file(people_file(root()), "[1]");
  EXPECT_TRUE(people(root()).error().is<error::Config>());
}

TEST_F(PeopleTest, Names) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Ann  ", "Ann"},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(40, '\xc3') /* broken UTF-8 */, ""},
      {"", ""},
      {"   ", ""},
      {std::string(81, 'x'), ""},
      {"A\x01nn", ""},
      {"A\xc2\x85nn", ""},  // U+0085, a C1 control
      {"\xc3\xa9" + std::string(79, 'e'), "\xc3\xa9" + std::string(79, 'e')},  // 80 characters, 81 bytes
  };
  for (const auto& [given, wanted] : cases) {
    auto checked = name(given);
    if (wanted.empty()) EXPECT_EQ(message_of(checked), "invalid settings: use a name of up to 80 characters") << given;
    else EXPECT_EQ(checked.value_or("refused"), wanted) << given;
  }
}

TEST_F(PeopleTest, RenameForgetAndPrune) {
  ASSERT_TRUE(save_people(root(), {{"Ann", {"gone", "face1"}}, {"Bob", {"gone"}}, {"Cy", {"ref1"}}}));
  EXPECT_EQ(message_of(rename_person(drive(), "Ann", "Bob")), "invalid settings: that name is already used");
  EXPECT_EQ(message_of(rename_person(drive(), "Nobody", "Dee")), "invalid settings: that person wasn't found");
  ASSERT_TRUE(rename_person(drive(), "Ann", " Ada "));
  EXPECT_EQ(list_people(drive())->front(), (Person{"Ada", {"gone", "face1"}}));

  auto db = open(drive());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->run("INSERT INTO photos(path,content) VALUES ('/p.jpg','c');"
                      "INSERT INTO faces(id,path,detail,vector) VALUES ('face1','/p.jpg','{}',zeroblob(512));"
                      "INSERT INTO reference_faces(id,vector) VALUES ('ref1',zeroblob(512)),('orphan',zeroblob(512))"));
  ASSERT_TRUE(prune_people(root(), *db));
  EXPECT_EQ(*people(root()), (People{{"Ada", {"face1"}}, {"Cy", {"ref1"}}}));
  auto left = db->prepare("SELECT group_concat(id) FROM reference_faces");
  ASSERT_TRUE(left && *left->step());
  EXPECT_EQ(*left->text(0), "ref1");
  left->reset();  // no read left open while another connection writes

  // Forgetting Cy prunes the reference face no one lists any more.
  ASSERT_TRUE(forget_person(drive(), "Cy"));
  ASSERT_TRUE(forget_person(drive(), "Nobody"));
  ASSERT_TRUE(*left->step());
  EXPECT_TRUE(left->is_null(0));
  EXPECT_EQ(*people(root()), (People{{"Ada", {"face1"}}}));
}

TEST_F(PeopleTest, TheSettingsOwnOffWinsOverTheEnvironment) {
  ::setenv("PEMRIK_FEATURE_FACE_SEARCH", "on", 1);
  EXPECT_TRUE(enabled(drive()));
  edit([](config::Config& settings) { settings.features["face_search"] = "off"; });
  EXPECT_FALSE(enabled(drive()));
  EXPECT_EQ(message_of(require_enabled(drive())), "invalid settings: face search is off; turn it on in Settings");
  ::unsetenv("PEMRIK_FEATURE_FACE_SEARCH");
  edit([](config::Config& settings) { settings.features["face_search"] = "on"; });
  EXPECT_TRUE(enabled(drive()));
  fs::remove(root() / ".pemrik" / "config.toml");
  EXPECT_FALSE(enabled(drive()));
  EXPECT_TRUE(require_enabled(drive()).error().is<error::Closed>());
}

}  // namespace
}  // namespace pemrik_core::faces
