/*
 * Checks how a contact's JSON becomes a Markdown document with front matter, and how such a
 * document is later marked as removed. contact_doc picks and tidies the fields and render writes
 * the text; a contact without a usable name gives no document. marked_removed works on finished
 * text alone, so it needs neither the contact nor the sync state.
 */
#include "pemrik_sync/gcontacts/documents.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gcontacts {
namespace {

using nlohmann::json;

// A missing document is reported here and gives an empty text, so the caller's comparison fails
// too instead of reading nothing.
std::string rendered(const json& person) {
  const auto doc = contact_doc(person);
  EXPECT_TRUE(doc) << person;
  return doc ? doc->render() : "";
}

TEST(ContactDocuments, AFullContact) {
  // Unusable entries sit beside good ones: a blank address, an empty department and a birthday
  // with only a month. They leave no trace, and the second birthday is used. Runs of spaces in the
  // name are folded, while the biography keeps its line break and loses only its outer spaces.
  const json person = {
      {"names", {{{"displayName", " Contact   One "}}}},
      {"emailAddresses", {{{"value", "one@example.com"}, {"type", "Work"}}, {{"value", "  "}}}},
      {"phoneNumbers", {{{"value", "+1 555 0100"}, {"formattedType", "Mobile"}, {"type", "mobile"}}}},
      {"organizations", {{{"title", "Engineer"}, {"name", "Acme"}}, {{"department", ""}}}},
      {"birthdays", {{{"date", {{"month", 5}}}}, {{"date", {{"year", 1990}, {"month", 5}, {"day", 7}}}}}},
      {"urls", {{{"value", "https://one.example.com"}}}},
      {"biographies", {{{"value", " first line\nsecond line "}}}},
  };
  EXPECT_EQ(rendered(person),
            "---\nservice: \"Google Contacts\"\nname: \"Contact One\"\nemails: [\"one@example.com\"]\n"
            "phones: [\"+1 555 0100\"]\nwork: [\"Engineer, Acme\"]\nbirthday: \"1990-05-07\"\n"
            "urls: [\"https://one.example.com\"]\n---\n\n# Contact One\n\n"
            "- Email: one@example.com (work)\n- Phone: +1 555 0100 (mobile)\n- Works as: Engineer, Acme\n"
            "- Birthday: 1990-05-07\n- Link: https://one.example.com\n\nfirst line\nsecond line\n");
}

TEST(ContactDocuments, NamesAndBirthdaysFromWhatThereIs) {
  struct Case {
    json person;
    // No name means that no document is expected.
    std::optional<std::string> name, birthday;
  };
  // Without a name the contact takes a phone number or an organization's name as its title, but a
  // job title alone isn't enough. Year 0 counts as unknown and gives "--05-07"; a birthday given
  // only as text is kept with its spaces tidied.
  const Case cases[] = {
      {{{"names", {{{"unstructuredName", "Un Structured"}}}}}, "Un Structured", ""},
      {{{"phoneNumbers", {{{"value", "+1 555 0100"}}}}, {"birthdays", {{{"date", {{"year", 0}, {"month", 5}, {"day", 7}}}}}}},
       "+1 555 0100", "--05-07"},
      {{{"organizations", {{{"title", "Boss"}}, {{"name", "Acme"}}}}, {"birthdays", {{{"text", " May  7 "}}}}}, "Acme", "May 7"},
      {{{"names", {{{"displayName", " "}}}}, {"organizations", {{{"title", "Boss"}}}}}, std::nullopt, std::nullopt},
      {json::object(), std::nullopt, std::nullopt},
      {json::array(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto doc = contact_doc(c.person);
    ASSERT_EQ(doc.has_value(), c.name.has_value()) << c.person;
    if (!doc) continue;
    EXPECT_EQ(doc->title, *c.name);
    // The birthday is compared only when the front matter carries one.
    for (const auto& [key, value] : doc->front) {
      if (key == "birthday") {
        EXPECT_EQ(value, *c.birthday) << c.person;
      }
    }
  }
}

TEST(ContactDocuments, TheRemovalMarkIsAddedOnce) {
  const std::string doc = "---\nservice: \"Google Contacts\"\nname: \"A\"\n---\n\n# A\n\n- Email: a@example.com\n";
  // The removed field becomes the first in the front matter, and a closing sentence with the same
  // date goes after the text.
  const auto marked = marked_removed(doc, "2025-03-08");
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked,
            "---\nremoved: \"2025-03-08\"\nservice: \"Google Contacts\"\nname: \"A\"\n---\n\n# A\n\n"
            "- Email: a@example.com\n\nDeleted from Google Contacts on 2025-03-08.\n");
  // A text already marked gives no value, so the first removal date stays. Text without front
  // matter can't be marked, but an opening line that is never closed is enough.
  EXPECT_FALSE(marked_removed(*marked, "2025-03-09"));
  EXPECT_FALSE(marked_removed("# no front matter\n", "2025-03-08"));
  EXPECT_TRUE(marked_removed("---\nunclosed", "2025-03-08"));
  // Marked once, whatever its front matter looked like.
  for (const char* text : {"---\nunclosed", "---\n", "---\n\n---\n"})
    EXPECT_FALSE(marked_removed(*marked_removed(text, "2025-03-08"), "2025-03-09")) << text;
}

}  // namespace
}  // namespace pemrik_sync::gcontacts
