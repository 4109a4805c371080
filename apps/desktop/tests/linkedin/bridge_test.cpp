// The download the window catches for the LinkedIn sync, which pages count as LinkedIn's, the
// page script as the window injects it, and evaluations whose window went away.
#include "pemrik_desktop/linkedin/bridge.hpp"

#include "pemrik_desktop_testing/recorder.hpp"

#include "pemrik_core_testing/temp_drive.hpp"

#include <gtest/gtest.h>

namespace pemrik_desktop::linkedin {
namespace {

TEST(LinkedInDownload, TheArchiveIsCaughtByNameOrWhileASyncWaitsForIt) {
  // Case doesn't matter, but the name has to contain the export's name and also end in .zip: a
  // .part or .pdf fails on the ending, report.zip on the name.
  const std::vector<std::pair<std::string, bool>> names = {
      {"Complete_LinkedInDataExport_12-28-2026.zip", true}, {"LINKEDINDATAEXPORT.ZIP", true},
      {"linkedindataexport.zip.part", false},              {"LinkedInDataExport.pdf", false},
      {"report.zip", false}};
  for (const auto& [name, archive] : names) EXPECT_EQ(is_archive(name), archive) << name;

  pemrik_core::testing::TempFolder folder;
  const auto to = folder.path();
  // The record is shared by the whole process, so each test starts from a fresh one and sees
  // nothing of the downloads before it.
  download().record = Download{};
  EXPECT_EQ(download_requested(to, "Basic_LinkedInDataExport.zip", ""), to / "Basic_LinkedInDataExport.zip");
  EXPECT_EQ(download_requested(to, "photo.jpg", ""), std::nullopt);
  download().record.expected = true;
  // There is no name to judge by here, so the expected flag set above lets the download through,
  // and the file gets a fixed name.
  EXPECT_EQ(download_requested(to, "", "https://www.linkedin.com/dms/C4D/export?x=1"), to / "LinkedInDataExport.zip");
  // Only the last part of the proposed name is kept, so the file stays in the given folder.
  EXPECT_EQ(download_requested(to, "../../evil LinkedInDataExport.zip", ""), to / "evil LinkedInDataExport.zip");
  // This checks that the optional is still empty, meaning unfinished; after the failure below it
  // holds false, which is a different state.
  EXPECT_FALSE(download().record.succeeded);
  download_finished(false);
  EXPECT_EQ(download().record.succeeded, false);

  download().record = Download{};
  // No download was caught since the reset, so a finish signal from some other download must leave
  // the record empty.
  download_finished(true);
  EXPECT_EQ(download().record.succeeded, std::nullopt);
}

TEST(LinkedInDownload, AFinishedArchiveIsReadableByItsOwnerAlone) {
  pemrik_core::testing::TempFolder folder;
  download().record = Download{};
  auto path = download_requested(folder.path(), "LinkedInDataExport.zip", "");
  ASSERT_TRUE(path);
  pemrik_core::testing::write_file(*path, "zip");
  // The file is opened to everybody first, so the narrow permissions below can only come from
  // download_finished.
  std::filesystem::permissions(*path, std::filesystem::perms::all);
  download_finished(true);
  EXPECT_EQ(std::filesystem::status(*path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LinkedInPages, OnlyAddressesBelowTheSiteAreLinkedIns) {
  const std::string site = "https://www.linkedin.com";
  EXPECT_TRUE(under_site("https://www.linkedin.com/feed/", site));
  EXPECT_FALSE(under_site("https://www.linkedin.com", site));
  // A bare prefix comparison would accept this host; the slash after the site's name is what tells
  // them apart.
  EXPECT_FALSE(under_site("https://www.linkedin.com.evil.example/feed/", site));
  EXPECT_FALSE(under_site("http://www.linkedin.com/feed/", site));
}

TEST(LinkedInPages, TheSiteReachesThePageScriptAsAJsonString) {
  const std::string script = page_script("https://x.example\"</script>");
  EXPECT_TRUE(script.starts_with("(function (PEMRIK_LINKEDIN_SITE, module) {\n"));
  // The quote inside the site is escaped, so it can't end the string early, and the script's
  // module parameter is passed as undefined.
  EXPECT_TRUE(script.ends_with("\n})(\"https://x.example\\\"</script>\", undefined);\n"));
  EXPECT_NE(script.find("window.__pemrik"), std::string::npos);
}

TEST(LinkedInPages, AnEvaluationWithoutItsWindowSaysSo) {
  testing::Recorder app;
  EXPECT_EQ(evaluate(app, "1").error(), "LinkedIn's window closed");
  app.script_linkedin({[](std::string_view) { return std::optional<std::string>(" "); }, {}});
  ASSERT_TRUE(app.linkedin_window({}, false));
  EXPECT_EQ(evaluate(app, "1"), " ");
  // A blank answer is a success that holds no page, unlike the missing window above, which is an
  // error.
  EXPECT_EQ(page(app).value(), std::optional<Page>());
}

}  // namespace
}  // namespace pemrik_desktop::linkedin
