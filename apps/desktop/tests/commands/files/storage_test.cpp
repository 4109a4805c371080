// The storage mode commands over a small drive: modes set path by path, a folder's modes with
// the bytes in each, the modes of given paths, and where the drive is kept.
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pemrik_desktop {
namespace {

using nlohmann::json;
using pemrik_core::testing::write_file;
using testing::Harness;

// Each test gets its own fixture object, and so its own drive, secrets and harness: modes set in
// one test can't leak into the next. The helpers turn their arguments into the JSON a command
// takes. set() and storage_modes() hand back the raw Answer so that errors can be compared too,
// while modes_of() expects success and parses the body.
class Storage : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    // The sizes differ (4, 2 and 1 bytes), so a byte total tells which of the files were counted
    // in it.
    write_file(harness_.root() / "work" / "a.md", "aaaa");
    write_file(harness_.root() / "work" / "old" / "b.md", "bb");
    write_file(harness_.root() / "work" / "old" / "deep" / "c.md", "c");
  }
  Answer set(const json& paths, std::string_view mode) {
    return harness_.call("set_mode", nlohmann::ordered_json{{"paths", paths}, {"mode", mode}}.dump()).answer;
  }
  json modes_of(const json& paths) {
    const Answer answer = harness_.call("modes_of", nlohmann::ordered_json{{"paths", paths}}.dump()).answer;
    EXPECT_TRUE(answer.ok()) << answer.body;
    return json::parse(answer.body);
  }
  Answer storage_modes(std::string_view scope, bool totals) {
    return harness_.call("storage_modes", json{{"scope", scope}, {"totals", totals}}.dump()).answer;
  }

  // Must stay above harness_: members are initialized in the order they are declared, and the
  // lambda below copies this pointer. Sharing it lets a test change the secrets while the harness
  // runs.
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets_ = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  Harness harness_{[this] {
    Harness::Options options;
    options.secrets = secrets_;
    return options;
  }()};
};

TEST_F(Storage, SetsEachPathAndListsEveryFailure) {
  EXPECT_EQ(set(json::array(), "archive"), Answer::value(R"({"paths":[],"errors":[]})"));
  const std::string bad = "/work/../a.md";
  // The first path has no leading slash and is reported as "/work/old". The unknown folder is
  // still reported after the malformed path, so one failure doesn't end the loop, and the good
  // path keeps its new mode.
  EXPECT_EQ(set({"work/old", bad, "/work/gone"}, "archive"),
            Answer::value(nlohmann::ordered_json{{"paths", {"/work/old"}},
                               {"errors",
                                {bad + ": " + pemrik_core::vpath::parse(bad).error().message(),
                                 "/work/gone: " + pemrik_core::Error{pemrik_core::error::NotFound{"/work/gone"}}.message()}}}
                              .dump()));
  EXPECT_EQ(modes_of({"/work/old/deep/c.md", "/work/a.md"}), (json{{"/work/a.md", "active"}, {"/work/old/deep/c.md", "archive"}}));
}

TEST_F(Storage, AFolderModeDropsTheSettingsBelowItAndActiveInsideAnArchiveIsKept) {
  ASSERT_TRUE(set({"/work/old/deep"}, "excluded").ok());
  ASSERT_TRUE(set({"/work"}, "archive").ok());
  // Had the older "excluded" on /work/old/deep survived, it would be the nearer setting and win
  // here.
  EXPECT_EQ(modes_of({"/work/old/deep/c.md"})["/work/old/deep/c.md"], "archive");
  // Asking for active inside an archived folder makes the file active, as asked.
  EXPECT_EQ(set({"/work/a.md"}, "active"), Answer::value(R"({"paths":["/work/a.md"],"errors":[]})"));
  EXPECT_EQ(modes_of({"/work/a.md", "/work/old/b.md"}), (json{{"/work/a.md", "active"}, {"/work/old/b.md", "archive"}}));
  // Active on the folder itself leaves no setting at all.
  ASSERT_TRUE(set({"/work"}, "active").ok());
  // The empty list shows that the file's own "active" went as well, since setting a folder drops
  // what is set below it.
  EXPECT_EQ(pemrik_core::testing::read_file(harness_.root() / ".pemrik" / "modes.json"), "[]");
}

TEST_F(Storage, AFoldersModesAndTheBytesInEach) {
  // Without totals the three counts are 0 although /work holds 7 bytes: they mean "not counted",
  // not "empty".
  EXPECT_EQ(storage_modes("/", false),
            Answer::value(R"({"active":0,"archive":0,"excluded":0,"modes":{"/persona":"active","/work":"active"}})"));
  ASSERT_TRUE(set({"/work/old"}, "archive").ok());
  ASSERT_TRUE(set({"/work/old/deep"}, "excluded").ok());
  // a.md gives the 4, b.md the 2 and c.md the 1. The counts go down the whole tree, but the modes
  // name direct children only, so /work/old/deep is missing from them.
  EXPECT_EQ(storage_modes("/work", true),
            Answer::value(R"({"active":4,"archive":2,"excluded":1,"modes":{"/work/a.md":"active","/work/old":"archive"}})"));
  // A file as the scope counts its own bytes under the mode it inherits and has no children to
  // list.
  EXPECT_EQ(storage_modes("/work/old/b.md", true), Answer::value(R"({"active":0,"archive":2,"excluded":0,"modes":{}})"));
  EXPECT_EQ(storage_modes("/work/gone", false),
            Answer::error(pemrik_core::Error{pemrik_core::error::NotFound{"/work/gone"}}.message()));
}

TEST_F(Storage, ModesOfLeavesOutWhatIsNoDrivePath) {
  ASSERT_TRUE(set({"/work/old"}, "archive").ok());
  // new.md doesn't exist and still gets the mode of its folder. The repeated path gives one key,
  // the path with ".." gives none, and "work/a.md" comes back spelled as it was asked.
  EXPECT_EQ(modes_of({"/work/old/new.md", "/work/../x", "/work/old/new.md", "work/a.md"}),
            (json{{"/work/old/new.md", "archive"}, {"work/a.md", "active"}}));
}

TEST_F(Storage, SaysWhereTheDriveIsKeptAndWhetherTheRecoveryKeyCanBeShown) {
  testing::Env data("XDG_DATA_HOME", "/home/ann/data");
  EXPECT_EQ(harness_.call("storage_status").answer,
            Answer::value(R"({"location":"computer","provider":"stand-in","settings":{"location":"computer","provider":"stand-in",)"
                          R"("drive_id":null,"endpoint":"","region":"","bucket":"","addressing":"path"},)"
                          R"("drive_id":null,"last_synced":null,"recovery_available":false,)"
                          R"("stand_in_folder":"/home/ann/data/Pemrik/cloud-stand-in"})"));
  const std::string id = "0123456789abcdef0123456789abcdef";
  harness_.edit([&](pemrik_core::config::Config& settings) { settings.storage.drive_id = id; });
  // With a drive id, the folder of this drive's copy.
  EXPECT_EQ(json::parse(harness_.call("storage_status").answer.body)["stand_in_folder"], "/home/ann/data/Pemrik/cloud-stand-in/" + id);
  // Asks again at each call, because the answer follows the secrets: false with no key, true once
  // the key is stored, false again once the recovery key is marked as shown.
  auto recovery = [&] { return json::parse(harness_.call("storage_status").answer.body)["recovery_available"]; };
  EXPECT_EQ(recovery(), false);
  ASSERT_TRUE(secrets_->set("cloud:key:" + id, "key"));
  EXPECT_EQ(recovery(), true);
  ASSERT_TRUE(secrets_->set("cloud:recovery-shown:" + id, "1"));
  EXPECT_EQ(recovery(), false);
  secrets_->failing = true;
  // A secrets store that can't be read makes the whole status an error instead of a "false".
  EXPECT_EQ(harness_.call("storage_status").answer, Answer::error(secrets_->get("any").error().message()));
}

}  // namespace
}  // namespace pemrik_desktop
