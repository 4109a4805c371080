// The export file dialog against the recorder's scripted dialog: its title and filter, a
// cancel that remembers nothing, and a picked photo the photo reader then opens.
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

using nlohmann::json;
using testing::Harness;

// One harness carries the whole story in order, because the set of picked paths lives in its app
// state and starts out empty. A cancelled dialog comes first, then a read that is refused, then a
// pick after which the reader opens the chosen file. The recorder behind harness.app() keeps a
// line for each dialog asked for, so the last check sees all three calls together.
TEST(PickExport, ACancelRemembersNothingAndAPickedPhotoCanBeRead) {
  Harness harness;
  const json photo = {{"name", "photo"}, {"extensions", {"jpg", "jpeg", "png", "webp"}}};
  EXPECT_EQ(harness.call("pick_export", photo.dump()).answer, Answer::null());
  EXPECT_TRUE(harness.state().picked.lock()->empty());
  const json refused = {{"path", "/etc/hostname"}};
  // Nothing has been picked yet, so this path is not in the set. Only the kind of answer is
  // compared, which leaves the wording of the error free.
  EXPECT_EQ(harness.call("read_picked_image", refused.dump()).answer.kind, Answer::Kind::Error);

  pemrik_core::testing::TempFolder folder{"pemrik-pick-export"};
  // The ending is in capitals while the filter lists png in small letters, and the reader must
  // still answer image/png.
  const std::string picture = (folder.path() / "Ann.PNG").string();
  // ImageMagick's convert must be installed: the reader needs a real picture, so the test stops
  // here without one.
  ASSERT_EQ(std::system(("convert -size 40x30 xc:red '" + picture + "'").c_str()), 0);
  harness.app().set_chosen_folder(picture);
  EXPECT_EQ(harness.call("pick_export", photo.dump()).answer, Answer::value(json(picture).dump()));
  EXPECT_EQ(*harness.state().picked.lock(), std::set<std::string>{picture});
  const auto read = harness.call("read_picked_image", json{{"path", picture}}.dump()).answer;
  ASSERT_EQ(read.kind, Answer::Kind::Value) << read.body;
  EXPECT_EQ(json::parse(read.body)["mime"], "image/png");

  // With no extensions to filter by, the recorded line ends right after the colon.
  const json any = {{"name", "Google Takeout"}, {"extensions", json::array()}};
  EXPECT_EQ(harness.call("pick_export", any.dump()).answer, Answer::value(json(picture).dump()));
  EXPECT_EQ(harness.app().dialogs(), (std::vector<std::string>{"Choose your photo export | photo: jpg jpeg png webp",
                                                               "Choose your photo export | photo: jpg jpeg png webp",
                                                               "Choose your Google Takeout export | Google Takeout:"}));
}

}  // namespace
}  // namespace pemrik_desktop
