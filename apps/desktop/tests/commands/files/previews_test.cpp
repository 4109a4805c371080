// The preview pane's reads: a file's whole bytes up to 64 MiB and not one byte more, a
// photo's cached preview (none for what isn't an indexed photo), and each AI app's access.
#include "pemrik_desktop/commands/files/previews.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/access.hpp"
#include "pemrik_core/photos/previews.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::write_file;
using testing::Harness;

// Asks the preview commands about files in two vaults and checks the exact answer, since the pane
// must tell three outcomes apart: content, null for a file that has no preview, and an error for a
// path that can't be served. Each test gets a new drive from the fixture and adds the files it
// needs. The photo test first fills the preview cache through the core library and then expects
// the command to answer the same bytes. The access test changes settings and folder modes step by
// step, so its order matters.
class Previews : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    ASSERT_TRUE(harness_.drive().add_vault("Home"));
    write_file(harness_.real("/work/notes.txt"), "notes");
    write_file(harness_.real("/work/old/plan.txt"), "plan");
  }
  Answer call(std::string_view name, std::string_view path) { return harness_.call(name, json{{"path", path}}.dump()).answer; }
  Harness harness_;
};

TEST_F(Previews, AnswersAFilesBytesUpToTheLimit) {
  EXPECT_EQ(call("preview_bytes", "/work/notes.txt"), Answer::bytes("notes"));
  write_file(harness_.real("/work/big.bin"), "");
  // Growing the empty file fills it with zero bytes, so the test needs no 64 MiB buffer to write
  // it.
  fs::resize_file(harness_.real("/work/big.bin"), kPreviewBytes);
  const Answer whole = call("preview_bytes", "/work/big.bin");
  EXPECT_EQ(whole.kind, Answer::Kind::Bytes);
  EXPECT_EQ(whole.body.size(), kPreviewBytes);
  // One byte past the limit turns the whole answer into an error; the content isn't cut to fit.
  fs::resize_file(harness_.real("/work/big.bin"), kPreviewBytes + 1);
  EXPECT_EQ(call("preview_bytes", "/work/big.bin"),
            Answer::error("This file is too large to preview. Open the original to see it."));
  EXPECT_EQ(call("preview_bytes", "/work/../x"), Answer::error(pemrik_core::vpath::parse("/work/../x").error().message()));
  EXPECT_FALSE(call("preview_bytes", "/work/gone.txt").ok());
}

TEST_F(Previews, APhotoPreviewIsNoneForWhatIsNoIndexedPhoto) {
  EXPECT_EQ(call("photo_preview", "/work/notes.txt"), Answer::null());
  write_file(harness_.real("/work/new.jpg"), "\xFF\xD8\xFF\xE0");
  // The name and first bytes are a photo's, but nothing has indexed it, so the answer is null and
  // not an error. Only the missing file below fails.
  EXPECT_EQ(call("photo_preview", "/work/new.jpg"), Answer::null());
  EXPECT_FALSE(call("photo_preview", "/work/gone.jpg").ok());
}

TEST_F(Previews, ACachedPhotoPreviewIsAnsweredAsItsRawBytes) {
  const auto real = harness_.real("/work/photo.jpg");
  // Needs ImageMagick's convert on the PATH. The single quotes keep the shell from splitting the
  // path.
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue '" + real.string() + "'").c_str()), 0);
  auto path = pemrik_core::vpath::parse("/work/photo.jpg");
  ASSERT_TRUE(path);
  // This fills the cache. Without it the photo would be like new.jpg above, and the command would
  // answer null.
  ASSERT_TRUE(pemrik_core::photos::make_preview(harness_.drive(), *path));
  auto cached = pemrik_core::photos::preview(harness_.drive(), pemrik_core::Access::owner(), *path);
  // Two layers are checked: the read may fail, and a read that succeeds may hold no preview. The
  // double dereference below relies on both.
  ASSERT_TRUE(cached && *cached);
  const Answer answer = call("photo_preview", "/work/photo.jpg");
  EXPECT_EQ(answer, Answer::bytes(**cached));
  EXPECT_TRUE(answer.body.starts_with("\xFF\xD8\xFF"));
}

TEST_F(Previews, SaysForEachAppWhetherItMayRead) {
  // With no apps set up the list is empty, and that is still a successful answer.
  EXPECT_EQ(call("file_access", "/work/notes.txt"), Answer::value("[]"));
  harness_.edit([](pemrik_core::config::Config& settings) {
    pemrik_core::config::ClientDef work;
    work.id = "claude";
    work.name = "Claude";
    work.allow = {"/work"};
    pemrik_core::config::ClientDef home;
    home.id = "bot";
    home.name = "Bot";
    home.allow = {"/home"};
    settings.client = {work, home};
  });
  // The mode is set on the folder and reaches the file inside it. An archived file stays readable
  // for an app that is allowed there, with the reason telling the condition.
  ASSERT_TRUE(harness_.call("set_mode", R"({"paths": ["/work/old"], "mode": "archive"})").answer.ok());
  EXPECT_EQ(call("file_access", "/work/old/plan.txt"),
            Answer::value(R"([{"id":"claude","name":"Claude","readable":true,"reason":"Archived: only when asked"},)"
                          R"({"id":"bot","name":"Bot","readable":false,"reason":"Outside its permissions"}])"));
  ASSERT_TRUE(harness_.call("set_mode", R"({"paths": ["/work"], "mode": "excluded"})").answer.ok());
  // Exclusion overrides the first app's permission for /work. The second app had no permission
  // there to begin with, and that stays the reason it is given.
  EXPECT_EQ(call("file_access", "/work/notes.txt"),
            Answer::value(R"([{"id":"claude","name":"Claude","readable":false,"reason":"Excluded from AI"},)"
                          R"({"id":"bot","name":"Bot","readable":false,"reason":"Outside its permissions"}])"));
  EXPECT_FALSE(call("file_access", "/work/gone.txt").ok());
}

}  // namespace
}  // namespace pemrik_desktop
