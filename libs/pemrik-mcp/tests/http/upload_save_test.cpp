#include "pemrik_mcp/http/upload_save.hpp"

#include "drive_fixture.hpp"

#include "pemrik_core/activity.hpp"

#include <gmock/gmock.h>

namespace pemrik_mcp::http::testing {
namespace {

struct SavingStep : DriveFixture {};

TEST_F(SavingStep, SavesAndLogsTheAttemptEitherWay) {
  auto save = saving_step([](const pemrik_core::Drive&, std::string_view client, std::string_view name, std::string_view bytes,
                             const std::optional<std::string>& folder) -> pemrik_core::Result<pemrik_core::vpath::VPath> {
    // The bytes choose the outcome: a refusal returns before the expectations below, so those
    // check the successful save alone.
    if (bytes.starts_with("bad")) return pemrik_core::fail(pemrik_core::error::NotAllowed{"\"a.pdf\" isn't a PDF"});
    EXPECT_EQ(client, "claude");
    EXPECT_EQ(folder, std::optional<std::string>("/personal/docs"));
    return pemrik_core::vpath::parse("/personal/docs/" + std::string(name));
  });
  // The content is 5 + 1995 = 2000 bytes, shown as 2.0 KB in both the answer and the log.
  auto saved = save(root, files::Pending{"claude", "a.pdf", "/personal/docs", 0}, "%PDF-" + std::string(1995, 'x'));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(*saved, "Saved the file as /personal/docs/a.pdf (2.0 KB)");
  auto refused = save(root, files::Pending{"claude", "a\"b.pdf", "/personal/docs", 0}, "bad");
  ASSERT_FALSE(refused.has_value());

  auto drive = pemrik_core::Drive::open(root);
  auto events = pemrik_core::activity::read(*drive);
  ASSERT_TRUE(events.has_value());
  // The refused save leaves an event too, so two calls give two events.
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].detail, "add_file \"a.pdf\" (2.0 KB, uploaded)");
  EXPECT_EQ((*events)[0].paths, (std::vector<std::string>{"/personal/docs/a.pdf"}));
  // The quote in the name is escaped, which keeps the quoted name in the log unambiguous; 3 B is
  // the length of the refused bytes.
  EXPECT_EQ((*events)[1].detail, "add_file \"a\\\"b.pdf\" (3 B, uploaded)");
  EXPECT_EQ((*events)[1].error, refused.error().message());
  EXPECT_EQ((*events)[1].client, "claude");
}

TEST_F(SavingStep, TheDrivesOwnWorkSavesIntoTheAppsPlace) {
  write_settings(R"(version = 1

[[vault]]
id = "personal"
name = "Personal"

[[client]]
id = "claude"
name = "Claude"
allow = ["/personal"]
notes = "/personal/notes"
)");
  // A text file: reading a PDF's text would start the PDF helper from this test program.
  auto saved = add_to_drive()(root, files::Pending{"claude", "resume.txt", std::string("cv"), 0}, "Ana, engineer.");
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  // The folder "cv" has no leading slash and lands under the client's notes folder from the
  // settings.
  EXPECT_EQ(*saved, "Saved the file as /personal/notes/cv/resume.txt (14 B)");
  auto garbled = add_to_drive()(root, files::Pending{"claude", "photo.png", std::nullopt, 0}, "not a png");
  ASSERT_FALSE(garbled.has_value());
  EXPECT_THAT(garbled.error().message(), ::testing::HasSubstr("isn't a PNG picture"));
}

}  // namespace
}  // namespace pemrik_mcp::http::testing
