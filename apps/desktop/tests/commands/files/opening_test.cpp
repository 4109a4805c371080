// Opening and showing drive files on a drive kept on this computer: plain files open in their
// default application, files that can run programs are only shown in the file manager, and
// what doesn't exist opens nothing. The recorder stands for the window's opener.
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::write_file;
using testing::Harness;

// Sends the open and reveal commands to a small drive and checks both what they answer and what
// the recorder was asked to show. The fixture makes one file for each way of being judged: plain
// text, a script known by its extension, and a program with a bare name. The recorder's list grows
// in call order, so a test compares it once, at its end, which also proves that refused calls
// added nothing. The last test follows pins through the status answer instead.
const std::string kRunnable =
    "This file can run programs, so it's shown in the file manager instead. Open it only if you trust where it came from.";

class Opening : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    write_file(harness_.real("/work/notes.txt"), "notes");
    write_file(harness_.real("/work/install.sh"), "echo hi\n");
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. The length 6 is 1 + 3 + 2 bytes.
    write_file(harness_.real("/work/tool"), std::string("\x7F" "ELF\x02\x01", 6));
    fs::permissions(harness_.real("/work/tool"), fs::perms::owner_all);
  }
  Answer call(std::string_view name, const json& args) { return harness_.call(name, args.dump()).answer; }

  Harness harness_;
};

TEST_F(Opening, OpensPlainFilesAndOnlyShowsWhatCanRun) {
  EXPECT_EQ(call("open_original", {{"path", "/work/notes.txt"}}), Answer::null());
  EXPECT_EQ(call("open_original", {{"path", "/work/install.sh"}}), Answer::error(kRunnable));
  // The missing leading slash and the doubled one are accepted: this reaches /work/tool, as the
  // last entry below shows.
  EXPECT_EQ(call("open_original", {{"path", "work//tool"}}), Answer::error(kRunnable));
  EXPECT_FALSE(call("open_original", {{"path", "/work/gone.txt"}}).ok());
  // The expected text comes from the parser itself, so this checks that its message is passed on
  // unchanged, whatever its wording.
  EXPECT_EQ(call("open_original", {{"path", "/work/../x"}}), Answer::error(pemrik_core::vpath::parse("/work/../x").error().message()));
  // Five calls leave three entries: a runnable file answers an error and is still revealed, while
  // the missing file and the malformed path add nothing.
  EXPECT_EQ(harness_.app().shown(), (std::vector<std::string>{"open " + harness_.real("/work/notes.txt").string(),
                                                              "reveal " + harness_.real("/work/install.sh").string(),
                                                              "reveal " + harness_.real("/work/tool").string()}));
}

TEST_F(Opening, RevealsItemsThatExistAndTheDriveFolderForTheTop) {
  EXPECT_EQ(call("reveal", {{"path", "/work/notes.txt"}}), Answer::null());
  EXPECT_EQ(call("reveal", {{"path", "/"}}), Answer::null());
  EXPECT_EQ(call("reveal", {{"path", "/work/gone.txt"}}),
            Answer::error(pemrik_core::Error{pemrik_core::error::NotFound{"/work/gone.txt"}}.message()));
  EXPECT_EQ(harness_.app().shown(),
            (std::vector<std::string>{"reveal " + harness_.real("/work/notes.txt").string(), "reveal " + harness_.root().string()}));
}

TEST_F(Opening, OriginalsHereNeedNoDownloadAndPinsAreKept) {
  EXPECT_EQ(call("prepare_original", {{"path", "/work/notes.txt"}}), Answer::null());
  EXPECT_EQ(call("keep_on_mac", {{"path", "/work"}, {"keep", true}}), Answer::null());
  const Answer status = harness_.call("originals_status").answer;
  // Fatal, because parsing a body that isn't JSON would throw.
  ASSERT_TRUE(status.ok()) << status.body;
  const json record = json::parse(status.body);
  EXPECT_EQ(record["pins"], json({"/work"}));
  EXPECT_TRUE(record["settings"].contains("optimize"));
  EXPECT_EQ(harness_.app().events("original-progress").size(), 0u);
  EXPECT_EQ(call("keep_on_mac", {{"path", "/work"}, {"keep", false}}), Answer::null());
  // Removing the last pin leaves an empty list, not null or a missing key.
  EXPECT_EQ(json::parse(harness_.call("originals_status").answer.body)["pins"], json::array());
}

}  // namespace
}  // namespace pemrik_desktop
