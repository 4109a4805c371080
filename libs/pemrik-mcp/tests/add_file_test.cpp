/*
 * Calls add_file on a server in the test process, once with content that is saved and once with an
 * empty text that is refused. The activity log is then read to see that both calls left an entry
 * in call order.
 */
#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;
namespace fs = std::filesystem;

TEST_F(ServerTest, AddedFilesAreSavedWithTheirSize) {
  const PemrikServer server(root_, "scribe");
  // "%PDF-1.4\n" as Base64 behind a data URL head.
  auto pdf = server.call_tool("add_file", json{{"name", "Resume.pdf"}, {"base64", "data:application/pdf;base64,JVBERi0xLjQK"}});
  ASSERT_TRUE(pdf.has_value());
  ASSERT_FALSE(pdf->is_error) << text_of(pdf);
  EXPECT_TRUE(text_of(pdf).starts_with("Saved the file as /personal/notes/scribe/")) << text_of(pdf);
  // The 12 Base64 characters stand for 12 / 4 * 3 = 9 bytes, so the size shown is that of the
  // decoded content, without the data URL head.
  EXPECT_TRUE(text_of(pdf).ends_with(" Resume.pdf (9 B)")) << text_of(pdf);

  auto empty = server.call_tool("add_file", json{{"name", "a.txt"}, {"text", ""}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->is_error);
  EXPECT_NE(text_of(empty).find("is empty, so it wasn't saved"), std::string::npos) << text_of(empty);

  const auto events = activity();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "add_file \"Resume.pdf\" (9 B)");
  ASSERT_EQ(events[0].paths.size(), 1u);
  // The logged path begins with a slash; joined as it stands, it would replace root_ instead of
  // extending it.
  EXPECT_TRUE(fs::exists(root_ / events[0].paths[0].substr(1)));
  EXPECT_EQ(events[1].detail, "add_file \"a.txt\" (0 B)");
  EXPECT_TRUE(events[1].paths.empty());
}

}  // namespace
}  // namespace pemrik_mcp
