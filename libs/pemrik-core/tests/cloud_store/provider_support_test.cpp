/*
 * Checks the XML reader that turns a storage provider's answer into a tree of names, text and
 * children. One test reads a listing page with the forms such a page may use, and the other feeds
 * it input that must be refused with one common message. `nested` builds documents of a chosen
 * depth to find the limit.
 */
#include "pemrik_core/cloud_store/provider_support.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::cloud_store::provider_support {
namespace {

// A depth of 2 gives `<a><a></a></a>`, so the depth equals the number of open elements at the
// innermost point.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(ParseXml, ReadsNamesTextAndChildrenOfAListingPage) {
  auto root = parse_xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- page --><s3:ListBucketResult xmlns:s3=\"x\">"
      "<s3:Contents><s3:Key>a&amp;b&#x41;&lt;</s3:Key><Size> 12 </Size></s3:Contents>"
      "<?skip me?><Note>one\r\ntwo\rthree<![CDATA[ <raw> ]]></Note><Empty/></s3:ListBucketResult>");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->name, "ListBucketResult");
  ASSERT_EQ(root->children.size(), 3u);
  const Xml* contents = root->child("Contents");
  ASSERT_NE(contents, nullptr);
  // Namespace prefixes are dropped from names, so `s3:Key` is found as `Key`, and `&#x41;` becomes
  // `A`.
  EXPECT_EQ(contents->child("Key")->text, "a&bA<");
  EXPECT_EQ(contents->child("Size")->text, " 12 ");
  // Both `\r\n` and a lone `\r` become `\n`, and the CDATA text is joined on with its angle
  // brackets intact.
  EXPECT_EQ(root->child("Note")->text, "one\ntwo\nthree <raw> ");
  EXPECT_TRUE(root->child("Empty")->children.empty());
  EXPECT_EQ(root->child("Missing"), nullptr);
}

TEST(ParseXml, RefusesWhatIsNotOneSafeDocument) {
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"doctype", "<!DOCTYPE a><a/>"},
      {"entity declared in a doctype", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"mismatched end tag", "<a></b>"},
      {"unclosed", "<a><b></b>"},
      {"two roots", "<a/><b/>"},
      {"no root", "<!-- nothing -->"},
      {"empty", ""},
      {"not UTF-8", "<a>\xff</a>"},
      {"32 levels", nested(32)},
  };
  for (const auto& c : cases) {
    auto root = parse_xml(c.text);
    ASSERT_FALSE(root) << c.name;
    EXPECT_EQ(root.error().message(), kUnreadableAnswer) << c.name;
  }
  EXPECT_TRUE(parse_xml(nested(31))) << "31 levels are read";
  // The document is well formed, but its tags push it seven characters past the limit.
  EXPECT_FALSE(parse_xml("<a>" + std::string(kXmlLimit, ' ') + "</a>"));
}

}  // namespace
}  // namespace pemrik_core::cloud_store::provider_support
