/*
 * Checks the texts a sync run shows: the summary line of an account, the labels of its parts,
 * shortened excerpts and progress as JSON. Outcomes are built from a filing report or an error and
 * set on an AccountReport, which orders and words them. The expected strings are exact, down to
 * dashes and dots.
 */
#include "pemrik_sync/report.hpp"
#include "pemrik_core/filing/report.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync {
namespace {

using pemrik_core::filing::Report;

ServiceOutcome counts(std::uint64_t added, std::uint64_t updated) {
  Report report;
  report.added = added;
  report.updated = updated;
  return ServiceOutcome::from_result(report);
}

// The error's text reaches the summary unchanged, even when it holds the same dot that separates
// the parts.
ServiceOutcome failed(std::string text) { return ServiceOutcome::from_result(fail(error::Service{std::move(text)})); }

TEST(AccountReport, SummaryPutsGmailAndDriveFirstAndCountsWithTheRightNoun) {
  AccountReport report;
  report.account = "Ann@example.com";
  report.set("calendar", counts(0, 2));
  report.set("gmail", counts(5, 0));
  report.set("gmail", counts(1, 0));  // the second outcome replaces the first
  report.set("drive", failed("couldn't reach Google: timed out \u00b7 twice \u2014 really"));
  report.set("repos", counts(3, 1));
  report.set("repos", counts(0, 0));  // a second entry under the same name
  report.set("Gmail", counts(2, 0));  // not in the table: its own name, "items"
  // Gmail leads although calendar was set first. New items are counted even at 0, updated ones
  // only when there are some, and a count of 1 takes the singular noun.
  EXPECT_EQ(report.summary(),
            "Ann@example.com \u2014 Gmail: 1 new email \u00b7 Google Drive: couldn't reach Google: timed out \u00b7 "
            "twice \u2014 really \u00b7 Google Calendar: 0 new events, 2 updated \u00b7 GitHub repos: 3 new repos, 1 "
            "updated \u00b7 GitHub repos: 0 new repos \u00b7 Gmail: 2 new items");
  // One failed part is enough, while a report with no parts at all counts as clean.
  EXPECT_FALSE(report.clean());
  AccountReport empty;
  empty.account = "ann";
  EXPECT_EQ(empty.summary(), "ann \u2014 ");
  EXPECT_TRUE(empty.clean());
}

TEST(AccountReport, LabelsOfEveryKnownPart) {
  EXPECT_EQ(service_label("issues").display, "GitHub issues and pull requests");
  EXPECT_EQ(service_label("whatsapp").several, "chat documents");
  EXPECT_EQ(service_label("listening").one, "play");
  // An unknown name is its own label.
  EXPECT_EQ(service_label("unknown").display, "unknown");
}

TEST(Excerpt, CollapsesWhiteSpaceAndCutsWholeCharacters) {
  const std::string exactly(300, 'x');
  // 301 characters but 302 bytes, so a limit counted in bytes would cut elsewhere.
  const std::string one_over = std::string(299, 'x') + "\u00e9y";
  struct Case { std::string text; std::string shown; };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\u3000 ", ""},
      {"  a \n\n b\u00a0c  ", "a b c"},
      {exactly, exactly},
      // 301 characters: the first 300, whose last is a two-byte character, then the ellipsis.
      {one_over, std::string(299, 'x') + "\u00e9\u2026"},
      // A cut that falls after a space loses the space.
      {std::string(299, 'x') + " yz", std::string(299, 'x') + "\u2026"},
  };
  // The ellipsis comes on top of the 300 characters and appears only when something was cut.
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, 300), c.shown) << c.text.size();
}

TEST(Progress, IsCompactJsonInFieldOrder) {
  const Progress p{"ann", "gmail", "Downloading \"mail\"", 3, 10};
  // Compared as text, so the order counts: sorted keys would put "done" before "phase".
  EXPECT_EQ(p.json(), R"({"account":"ann","service":"gmail","phase":"Downloading \"mail\"","done":3,"total":10})");
}

}  // namespace
}  // namespace pemrik_sync
