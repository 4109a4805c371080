#include "pemrik_core/recall/candidates.hpp"

#include "pemrik_core/files.hpp"
#include "pemrik_core/recall/reading.hpp"
#include "pemrik_core_testing/memory_source.hpp"
#include "stage_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::recall {
namespace {

using RecallCandidates = testing::RecallStageTest;

// The root is the folder as spelled on disk, else as the live mount holding it spells it; a
// folder inside a live mount has no files, and the mounts below or around the root are not
// searched in full; a folder that is nowhere is not found by the listing.
TEST_F(RecallCandidates, RootsFilesAndPlacesNotSearched) {
  pemrik_core::testing::LiveMountGuard mount(path("/personal/mail-live"));
  struct Case {
    std::string asked;
    std::string root;
    bool files;
    std::uint64_t passages;  // counted in the files listed
    std::vector<std::string> unsearched;
  };
  const std::vector<Case> cases = {
      {"/personal", "/personal", true, 19, {"/personal/mail-live"}},
      {"/personal/notes", "/personal/notes", true, 1, {}},
      {"/personal/notes/lisbon.md", "/personal/notes/lisbon.md", true, 1, {}},
      {"/personal/whatsapp/me/Ana", "/personal/whatsapp/me/Ana", true, 8, {}},
      {"/personal/mail-live/inbox", "/personal/mail-live/inbox", false, 0, {"/personal/mail-live"}},
      {"/personal/mail-live", "/personal/mail-live", false, 0, {"/personal/mail-live"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    RecallOptions options;
    options.path = path(c.asked);
    const auto root = recall_root(drive(), Access::owner(), options);
    ASSERT_TRUE(root) << c.asked << ": " << root.error().message();
    EXPECT_EQ(root->root, path(c.root)) << c.asked;
    files::HeldRoot held(drive().root());
    auto files = candidate_files(drive(), Access::owner(), options, *root);
    ASSERT_TRUE(files) << c.asked << ": " << files.error().message();
    EXPECT_EQ(files->tree.has_value(), c.files) << c.asked;
    if (files->tree) {
      EXPECT_EQ(read_files(drive(), *files->tree, analyse(""), {}, 1).passages, c.passages) << c.asked;
    }
    std::vector<std::string> unsearched;
    for (const auto& place : files->unsearched) unsearched.push_back(place.str());
    EXPECT_EQ(unsearched, c.unsearched) << c.asked;
  }
  // The owner sees every root; the listing tells that it is not there.
  RecallOptions nowhere;
  nowhere.path = path("/personal/nowhere");
  const auto root = recall_root(drive(), Access::owner(), nowhere);
  ASSERT_TRUE(root);
  files::HeldRoot held(drive().root());
  const auto files = candidate_files(drive(), Access::owner(), nowhere, *root);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(), "not found: /personal/nowhere");
}

}  // namespace
}  // namespace pemrik_core::recall
