/*
 * Checks the text taken from web archives, which are property lists holding a main page and nested
 * frames. Fixtures cover the normal reading order and the inputs that must be refused, while a
 * handwritten list covers entries of the wrong type. A readable list without usable content gives
 * empty text, and only bytes that cannot be read as an archive give an error.
 */
#include "pemrik_core/extract/webarchive.hpp"

#include "pemrik_core/extract/extract.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::extract {
namespace {

using testing::fixture;

TEST(WebArchive, ReadsFramesInDocumentOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"nested.webarchive", "Main page\nFirst frame\nInner frame\nWide frame"},
      {"xml.webarchive", "Caf\u00E9 r\u00E9sum\u00E9"},  // unknown label: decoded as any text
  };
  for (const auto& [name, text] : cases) {
    // This goes through the general extract() with the kind given, so the routing to the web
    // archive reader is tested too.
    const auto result = extract(fixture(name), FileKind::WebArchive);
    ASSERT_TRUE(result) << name << ": " << result.error().sentence;
    EXPECT_EQ(*result, text) << name;
  }
}

TEST(WebArchive, PassesOverMissingKeysAndRefusesOtherBytes) {
  // Both keys are present but hold strings where data and an array belong. Each is passed over as
  // if missing, so the result is empty text and no error.
  const char* no_data =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>WebMainResource</key><dict>"
      "<key>WebResourceData</key><string>not data</string></dict>"
      "<key>WebSubframeArchives</key><string>not an array</string></dict></plist>";
  const auto empty = webarchive::text(no_data);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  const auto refused = webarchive::text("this is no property list");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().sentence.starts_with("could not read the web archive: ")) << refused.error().sentence;
}

TEST(WebArchive, RefusesArchivesThatWouldExplode) {
  for (const char* name : {"shared.webarchive", "deep.webarchive"}) {
    const auto text = webarchive::text(fixture(name));
    ASSERT_FALSE(text) << name;
    // The nesting and the size limits share one sentence, so a caller cannot tell from it which
    // was reached.
    EXPECT_EQ(text.error().sentence, "could not read the web archive: it is damaged or nested too deeply") << name;
  }
}

// Inputs that once crashed a reader.
TEST(WebArchive, SurvivesFormerCrashes) {
  for (const char* name : {"crashes/webarchive-label-with-zero-byte"}) {
    const auto text = webarchive::text(fixture(name));
    // Either outcome is accepted here, since the point is to return at all; an error must still
    // carry a sentence to show.
    if (!text) {
      EXPECT_FALSE(text.error().sentence.empty()) << name;
    }
  }
}

}  // namespace
}  // namespace pemrik_core::extract
