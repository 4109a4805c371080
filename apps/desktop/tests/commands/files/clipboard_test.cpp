// Copy, Cut and Paste through the clipboard, the folder dialog and the link opener, against
// the recorder's scripted clipboard and dialog. Reading a clipboard's URI list is a table.
#include "pemrik_desktop/app_state.hpp"
#include "pemrik_desktop/commands/files/clipboard.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/tools/stat.hpp"
#include "pemrik_core/vpath.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;
using testing::Harness;

// Each row pairs a clipboard text with the items it should yield. An item whose flag is true
// carries a decoded local path; one whose flag is false carries the line exactly as it stood, so a
// later message can quote it.
TEST(PastedItems, OnlyAddressesOfFilesOnThisComputerAreFiles) {
  struct Case {
    const char* list;
    std::vector<PastedItem> items;
  };
  // Blank lines and lines starting with # give no item, and an opening "copy" or "cut" is skipped.
  // Escapes are decoded once the address is known to be local: b%20c.txt becomes "b c.txt", and
  // a%2Fb becomes a/b. A zero byte (%00), a broken escape (%zz, %2), a query, a relative path or
  // another host leaves the line as a non-file.
  const Case cases[] = {
      {"", {}},
      {"file:///home/ann/a.txt\r\nfile:///home/ann/b%20c.txt\r\n", {{"/home/ann/a.txt", true}, {"/home/ann/b c.txt", true}}},
      {"# a comment\nfile:///a\n\n", {{"/a", true}}},
      {"copy\nfile:///a\nfile:///b", {{"/a", true}, {"/b", true}}},
      {"cut\nfile:///a", {{"/a", true}}},
      {"file:///a\ncut", {{"/a", true}, {"cut", false}}},  // "cut" leads GNOME's list only
      {"FILE://localhost/a", {{"/a", true}}},
      {"file:/a%2Fb", {{"/a/b", true}}},
      {"file://server/share/a", {{"file://server/share/a", false}}},
      {"https://example.com/a.txt", {{"https://example.com/a.txt", false}}},
      {"file:relative/a", {{"file:relative/a", false}}},
      {"file://", {{"file://", false}}},
      {"file:///a%00b", {{"file:///a%00b", false}}},
      {"file:///a%zz", {{"file:///a%zz", false}}},
      {"file:///a%2", {{"file:///a%2", false}}},
      {"file:///a?x=1", {{"file:///a?x=1", false}}},
      {"/etc/passwd", {{"/etc/passwd", false}}},
  };
  // The loop runs the whole table after a mismatch, and the printed list tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(pasted_items(c.list), c.items) << c.list;
}

// The vaults "Work" and "Home" are addressed as /work and /home in the calls. Only /work gets
// files, so a paste into /home meets no name already taken.
class Clipboard : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    ASSERT_TRUE(harness_.drive().add_vault("Home"));
    write_file(harness_.root() / "work" / "a.md", "a");
    write_file(harness_.root() / "work" / "b c.md", "bc");
  }
  // Keeps just the answer of the call.
  Answer call(std::string_view name, const json& args) { return harness_.call(name, args.dump()).answer; }

  // Declared before harness_ because the link hook writes into it: members are destroyed in
  // reverse order, so the vector outlives the harness that holds the hook.
  std::vector<std::string> opened_;
  Harness harness_{[this] {
    Harness::Options options;
    // The hook stands in for the desktop's link opener and reports success each time. It copies
    // the address into a string, since the view is only borrowed for the call.
    options.hooks.open_link = [this](std::string_view address) -> std::expected<void, std::string> {
      opened_.emplace_back(address);
      return {};
    };
    return options;
  }()};
};

// One bad path refuses the whole copy: the second call puts a good path first, and the clipboard
// must still be empty afterwards.
TEST_F(Clipboard, CopiesDriveFilesAsTheirRealPathsOrNothingAtAll) {
  EXPECT_EQ(call("copy_to_clipboard", {{"paths", json::array()}}), Answer::error("file list is empty"));
  // The expected text comes from parsing the same path here, so the command must pass on the
  // parser's own message.
  EXPECT_EQ(call("copy_to_clipboard", {{"paths", {"/work/a.md", "/work/../b"}}}),
            Answer::error(pemrik_core::vpath::parse("/work/../b").error().message()));
  EXPECT_TRUE(harness_.app().copied_files().empty());
  // "work//b c.md" has no leading slash and a doubled one, yet it names the same file as /work/b
  // c.md.
  EXPECT_EQ(call("copy_to_clipboard", {{"paths", {"/work/a.md", "work//b c.md"}}}), Answer::null());
  EXPECT_EQ(harness_.app().copied_files(), (std::vector<std::string>{harness_.real("/work/a.md").string(), harness_.real("/work/b c.md").string()}));
}

// The clipboard says which files to paste, while the "cut" argument says which of them to move. A
// file missing from that list is copied.
TEST_F(Clipboard, PastesCopiesWithinTheDriveAndMovesOnlyWhatWasCut) {
  EXPECT_EQ(call("paste_files", {{"to", "/home"}, {"cut", json::array()}}),
            Answer::error("There are no files to paste. Copy some first, here or in the file manager."));
  // A list holding only a comment yields no items, so it gets the same answer as a clipboard that
  // was not set.
  harness_.app().set_clipboard("# nothing\r\n");
  EXPECT_EQ(call("paste_files", {{"to", "/home"}, {"cut", json::array()}}),
            Answer::error("There are no files to paste. Copy some first, here or in the file manager."));

  ASSERT_EQ(call("copy_to_clipboard", {{"paths", {"/work/a.md", "/work/b c.md"}}}), Answer::null());
  // Both names are taken in /work, so the copies get a number before the extension: a.md becomes
  // "a (2).md".
  EXPECT_EQ(call("paste_files", {{"to", "/work"}, {"cut", json::array()}}),
            Answer::value(R"({"paths":["/work/a (2).md","/work/b c (2).md"],"errors":[]})"));
  // The first paste left the clipboard as it was, so both files are pasted again. Only "b c.md" is
  // listed as cut, so its source disappears and a.md stays.
  EXPECT_EQ(call("paste_files", {{"to", "/home"}, {"cut", {"/work/b c.md"}}}),
            Answer::value(R"({"paths":["/home/a.md","/home/b c.md"],"errors":[]})"));
  EXPECT_TRUE(fs::exists(harness_.real("/work/a.md")));
  EXPECT_FALSE(fs::exists(harness_.real("/work/b c.md")));
  EXPECT_EQ(call("paste_files", {{"to", "/home/../x"}, {"cut", json::array()}}),
            Answer::error(pemrik_core::vpath::parse("/home/../x").error().message()));
}

// An address that can't be pasted doesn't stop the others: the local file arrives, and each
// refused address gets its own line under "errors".
TEST_F(Clipboard, PastesFilesFromElsewhereAndRefusesAddressesOfNoLocalFile) {
  TempFolder outside;
  write_file(outside.path() / "trip.txt", "trip");
  harness_.app().set_clipboard("copy\n" + pemrik_core::tools::file_uri(outside.path() / "trip.txt") +
                               "\nhttps://example.com/etc/passwd\nfile://server/etc/hosts\n");
  // Answers are compared as text, so key order matters. ordered_json keeps "paths" before
  // "errors", where plain json would sort them the other way round.
  EXPECT_EQ(call("paste_files", {{"to", "/home"}, {"cut", json::array()}}),
            Answer::value(nlohmann::ordered_json{{"paths", {"/home/trip.txt"}},
                               {"errors",
                                {"https://example.com/etc/passwd: Only files can be pasted.",
                                 "file://server/etc/hosts: Only files can be pasted."}}}
                              .dump()));
  EXPECT_EQ(read_file(harness_.real("/home/trip.txt")), "trip");
}

TEST_F(Clipboard, TheFolderDialogsChoiceIsRememberedAsPicked) {
  // With no folder chosen the answer is null and nothing is remembered, though the dialog did
  // open: it is the first title in the list checked at the end.
  EXPECT_EQ(harness_.call("pick_folder").answer, Answer::null());
  EXPECT_TRUE(harness_.state().picked.lock()->empty());
  harness_.app().set_chosen_folder("/home/ann/Photos");
  EXPECT_EQ(harness_.call("pick_folder").answer, Answer::value(R"("/home/ann/Photos")"));
  EXPECT_EQ(*harness_.state().picked.lock(), std::set<std::string>{"/home/ann/Photos"});
  EXPECT_EQ(harness_.call("pick_folder", R"({"title": "Choose your Telegram export"})").answer,
            Answer::value(R"("/home/ann/Photos")"));
  // A title of blanks counts as no title, so the dialog falls back to its default one.
  EXPECT_EQ(harness_.call("pick_folder", R"({"title": " "})").answer, Answer::value(R"("/home/ann/Photos")"));
  EXPECT_EQ(harness_.app().dialogs(), (std::vector<std::string>{"Choose a folder to add", "Choose a folder to add",
                                                                "Choose your Telegram export", "Choose a folder to add"}));
}

TEST_F(Clipboard, OpensOnlySecureWebLinks) {
  // The scheme is matched as written, so even upper-case HTTPS is refused, and "https:/" fails for
  // its missing slash.
  for (const char* url : {"HTTPS://example.com", "http://example.com", "mailto:ann@example.com", "https:/", "file:///etc/passwd"})
    EXPECT_EQ(call("open_link", {{"url", url}}), Answer::error("Only web links can be opened.")) << url;
  // Nothing has reached the hook yet, so each refusal came before the opener was called.
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(call("open_link", {{"url", "https://example.com/a"}}), Answer::null());
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/a"});
}

}  // namespace
}  // namespace pemrik_desktop
