/*
 * Checks how sections of a Pinterest export are named after folders and how pin and board links
 * are collected from page text.
 */
#include "pemrik_core/ingest/pinterest.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::ingest::pinterest {
namespace {

TEST(PinterestSections, AreNamedAfterTheFolderOfTheirPages) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "Pinterest data"},
      {"pinterest/index.html", "Pinterest data"},
      {"export/Pinterest/index.html", "Pinterest"},
      {"saved_boards-and-pins/a.html", "Saved boards and pins"},
      {"__--/a.html", "Pinterest data"},
      {"\u00dfe/a.html", "SSe"},
      {"\u00e9t\u00e9/a.html", "\u00c9t\u00e9"},
      // A folder name that starts with a stray byte keeps it.
      {"\xc6x/a.html", "\xc6x"},
  };
  for (const auto& [entry, section] : cases) EXPECT_EQ(section_name(entry), section) << entry;
}

// Sets drop the repeated pin. Country hosts and plain http count, but another site's /pin/ path
// does not, and a link to a profile alone is no board.
TEST(PinterestPages, PinsAndBoardsAreFoundOnceEach) {
  std::set<std::string> pins, boards;
  scan_page("https://www.pinterest.com/pin/12/ and https://www.pinterest.com/pin/12/ "
            "http://uk.pinterest.co.uk/pin/34 https://www.pinterest.com/ann/my-board/ "
            "https://example.com/pin/56/ https://pinterest.com/ann/",
            pins, boards);
  EXPECT_EQ(pins, (std::set<std::string>{"http://uk.pinterest.co.uk/pin/34", "https://www.pinterest.com/pin/12/"}));
  EXPECT_EQ(boards, std::set<std::string>{"https://www.pinterest.com/ann/my-board/"});
}

}  // namespace
}  // namespace pemrik_core::ingest::pinterest
