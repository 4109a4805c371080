/*
 * Fetches files with get_original and checks how the answer is put together: a text block that
 * opens with the path, followed by an image block when the file is a picture that can be read. A
 * picture that can't be read still succeeds, with the reason inside the text. Each call also
 * leaves an activity event, whose paths show whether a file was really handed over.
 */
#include "pemrik_mcp/files.hpp"

#include "server_fixture.hpp"

namespace pemrik_mcp {
namespace {

using fixture::ServerTest;
using nlohmann::json;

// A 1×1 PNG: small enough to be sent byte for byte, so the image block is this same text.
constexpr std::string_view kDot =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

TEST_F(ServerTest, OriginalsComeWithThePictureWhenThereIsOne) {
  // The result is dereferenced unchecked, so kDot must stay valid base64.
  put("personal/dot.png", *files::decode_base64(kDot));
  put("personal/broken.png", "not a picture");
  put("personal/trip.md", "Flight\n");
  const PemrikServer server(root_, "claude");

  auto dot = server.call_tool("get_original", json{{"path", "/personal/dot.png"}});
  ASSERT_TRUE(dot.has_value());
  ASSERT_FALSE(dot->is_error) << text_of(dot);
  ASSERT_EQ(dot->content.size(), 2u);
  EXPECT_TRUE(dot->content[0].text.starts_with("/personal/dot.png\n")) << dot->content[0].text;
  EXPECT_EQ(dot->content[1].kind, Block::Kind::Image);
  EXPECT_EQ(dot->content[1].mime_type, "image/png");
  EXPECT_EQ(dot->content[1].text, kDot);

  auto broken = server.call_tool("get_original", json{{"path", "/personal/broken.png"}});
  ASSERT_TRUE(broken.has_value());
  ASSERT_FALSE(broken->is_error) << text_of(broken);
  // The image block is dropped, not sent empty, so clients can't count on two blocks for every
  // picture name.
  ASSERT_EQ(broken->content.size(), 1u);
  EXPECT_NE(text_of(broken).find("\n  (the picture can't be shown: the picture couldn't be read: "), std::string::npos)
      << text_of(broken);
  EXPECT_TRUE(text_of(broken).ends_with(")\n"));

  auto note = server.call_tool("get_original", json{{"path", "/personal/trip.md"}});
  ASSERT_TRUE(note.has_value());
  ASSERT_EQ(note->content.size(), 1u);
  // A file that isn't a picture gets no remark about pictures, unlike the broken one above.
  EXPECT_EQ(text_of(note).find("picture"), std::string::npos) << text_of(note);

  const auto events = activity();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].detail, "get_original /personal/dot.png");
  EXPECT_EQ(events[0].paths, std::vector<std::string>{"/personal/dot.png"});
}

TEST_F(ServerTest, OriginalsTheAppMayNotSeeAreMissing) {
  // The file does exist, so the refusal below can come only from the app's access.
  put("work/hr/pay.pdf", "%PDF-1.4\n");
  const PemrikServer server(root_, "claude");
  auto hidden = server.call_tool("get_original", json{{"path", "/work/hr/pay.pdf"}});
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->is_error);
  // The wording is that of a missing file, so the answer doesn't give away that something is
  // there.
  EXPECT_EQ(text_of(hidden), "not found: /work/hr/pay.pdf");
  // The refused call is logged too, but without a path. at() throws if there is no event, where []
  // would be undefined.
  EXPECT_TRUE(activity().at(0).paths.empty());
}

}  // namespace
}  // namespace pemrik_mcp
