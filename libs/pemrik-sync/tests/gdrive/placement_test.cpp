/*
 * Checks the decisions that place a Drive file in the local copy: whether it is exported,
 * downloaded or left out, what name it is saved under, how its size is read and which folders it
 * goes in. The kind chosen from the MIME type is handed on to saved_name, which may add an
 * extension. Folder paths come from a DriveState filled by hand, so nothing here needs a server or
 * a disk.
 */
#include "pemrik_sync/gdrive/placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pemrik_sync::gdrive {
namespace {

// An exported file gets the extension of its export format unless its name already ends in it,
// whatever the case: "Notes" becomes "Notes.docx" and "notes.DOCX" stays. Forms, shortcuts and
// folders have nothing to fetch and keep their names.
TEST(DrivePlacement, FetchKindsAndSavedNames) {
  struct Case {
    std::string mime, name, saved;
    FetchKind::How how;
  };
  const Case cases[] = {
      {"application/vnd.google-apps.document", "Notes", "Notes.docx", FetchKind::How::Export},
      {"application/vnd.google-apps.document", "notes.DOCX", "notes.DOCX", FetchKind::How::Export},
      {"application/vnd.google-apps.spreadsheet", "Budget", "Budget.xlsx", FetchKind::How::Export},
      {"application/vnd.google-apps.spreadsheet", "Budget.XLSX", "Budget.XLSX", FetchKind::How::Export},
      {"application/vnd.google-apps.presentation", "Deck", "Deck.pptx", FetchKind::How::Export},
      {"application/vnd.google-apps.drawing", "Plan", "Plan.pdf", FetchKind::How::Export},
      {"application/vnd.google-apps.form", "Survey", "Survey", FetchKind::How::None},
      {"application/vnd.google-apps.shortcut", "Link", "Link", FetchKind::How::None},
      {"application/vnd.google-apps.folder", "Work", "Work", FetchKind::How::None},
      {"application/pdf", "scan.pdf", "scan.pdf", FetchKind::How::Download},
      // Types are compared exactly: another spelling is an ordinary file.
      {"Application/vnd.google-apps.document", "Odd", "Odd", FetchKind::How::Download},
  };
  for (const auto& c : cases) {
    const auto kind = fetch_kind(c.mime);
    EXPECT_EQ(kind.how, c.how) << c.mime;
    EXPECT_EQ(saved_name(c.name, kind), c.saved) << c.mime;
  }
  EXPECT_EQ(fetch_kind("application/vnd.google-apps.drawing").export_type, "application/pdf");
}

TEST(DrivePlacement, SizesReadAsDecimalWithOnePlus) {
  EXPECT_EQ(size_number("200000000"), 200000000u);
  EXPECT_EQ(size_number("+12"), 12u);
  // This is the largest 64-bit value. One more, in the list below, is refused instead of wrapping
  // round to 0.
  EXPECT_EQ(size_number("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "12a", "-1", "++1", " 1", "18446744073709551616"}) {
    EXPECT_FALSE(size_number(bad)) << bad;
  }
}

TEST(DrivePlacement, PlacesFollowFirstParentsToTheRootElseSharedWithMe) {
  DriveState state;
  state.root_id = "root";
  // Each folder holds its name and its parent's id. The root adds no name of its own, so a file in
  // q1 goes through Q1 and Work and stops there.
  state.folders["work"] = {"Work", "root"};
  state.folders["q1"] = {"Q1", "work"};
  // The parent was never listed, so the walk ends here and "Team" is kept under "Shared with me".
  state.folders["shared"] = {"Team", "elsewhere"};
  EXPECT_EQ(file_place(state, "root", "a.txt"), (Place{"a.txt"}));
  EXPECT_EQ(file_place(state, "q1", "a.txt"), (Place{"Work", "Q1", "a.txt"}));
  EXPECT_EQ(file_place(state, std::nullopt, "a.txt"), (Place{"Shared with me", "a.txt"}));
  EXPECT_EQ(file_place(state, "never-listed", "a.txt"), (Place{"Shared with me", "a.txt"}));
  EXPECT_EQ(file_place(state, "shared", "a.txt"), (Place{"Shared with me", "Team", "a.txt"}));

  // 64 folders deep is placed normally; 70, or a loop, stops after 65 names.
  DriveState deep;
  deep.root_id = "root";
  // Builds one chain in which f0 lies in the root and each later folder in the one before, so f63
  // is 64 folders deep and f69 is 70.
  for (int i = 0; i < 70; ++i) {
    deep.folders["f" + std::to_string(i)] = {"n" + std::to_string(i), i == 0 ? "root" : "f" + std::to_string(i - 1)};
  }
  const auto at64 = file_place(deep, "f63", "x");
  // The 64 folder names n0 to n63 and the file's name.
  ASSERT_EQ(at64.size(), 65u);
  EXPECT_EQ(at64.front(), "n0");
  const auto at70 = file_place(deep, "f69", "x");
  // The walk goes up from n69 and stops after 65 names, at n5, without reaching the root. "Shared
  // with me" and the file's name make it 67.
  ASSERT_EQ(at70.size(), 67u);
  EXPECT_EQ(at70[0], "Shared with me");
  EXPECT_EQ(at70[1], "n5");
  DriveState loop;
  loop.folders["a"] = {"A", "b"};
  loop.folders["b"] = {"B", "a"};
  // The two folders name each other as parent, so only the limit of 65 names ends the walk.
  EXPECT_EQ(file_place(loop, "a", "x").size(), 67u);
}

}  // namespace
}  // namespace pemrik_sync::gdrive
