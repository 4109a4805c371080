// The settings records' own behaviour: live parts, where links sit, link equality, and the
// JSON forms the front end receives and sends.
#include "pemrik_core/config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pemrik_core;
using namespace pemrik_core::config;

// Here live is a list of part names matched exactly, case included, so "Gmail" is not "gmail". The
// linkedin connection leaves its list empty and still answers yes for messages, code and pages:
// those three need no entry, while gmail counts only when listed.
TEST(ConfigRecords, LivePartsOfAConnection) {
  Connection linkedin;
  linkedin.provider = "linkedin";
  Connection google;
  google.provider = "google";
  google.live = {"gmail"};
  EXPECT_TRUE(linkedin.is_live("messages"));
  EXPECT_TRUE(linkedin.is_live("code"));
  EXPECT_TRUE(linkedin.is_live("pages"));
  EXPECT_FALSE(linkedin.is_live("gmail"));
  EXPECT_TRUE(google.is_live("gmail"));
  EXPECT_FALSE(google.is_live("Gmail"));
  EXPECT_FALSE(google.is_live("drive"));
}

// A link's place is /vault/middle/name. The middle is "local" for a folder; for a browser link it
// is the browser's own id, or the word "browser" when none is set.
TEST(ConfigRecords, WhereLinksSit) {
  struct Case {
    Link link;
    std::string place;  // empty: no place
  };
  // Fields go in the order kind, vault, name, path, browser. The last three rows break one path
  // part each: a slash in the name, an empty vault, and a browser that would give a hidden name.
  const Case cases[] = {
      {{LinkKind::Folder, "personal", "Projects", "~/Projects", std::nullopt}, "/personal/local/Projects"},
      {{LinkKind::Browser, "personal", "Chrome", "", "chrome"}, "/personal/chrome/Chrome"},
      {{LinkKind::Browser, "personal", "Chrome", "", std::nullopt}, "/personal/browser/Chrome"},
      {{LinkKind::Folder, "personal", "a/b", "", std::nullopt}, ""},
      {{LinkKind::Folder, "", "x", "", std::nullopt}, ""},
      {{LinkKind::Browser, "personal", "x", "", ".hidden"}, ""},
  };
  for (const auto& c : cases) {
    auto place = c.link.mount_path();
    // ASSERT ends the test at the first wrong outcome, so error() and the arrow are used only on a
    // result known to hold that side.
    if (c.place.empty()) {
      ASSERT_FALSE(place.has_value()) << c.link.name;
      EXPECT_TRUE(place.error().is<error::InvalidPath>());
    } else {
      ASSERT_TRUE(place.has_value()) << place.error().message();
      EXPECT_EQ(place->str(), c.place);
    }
  }
  // The sentence quotes the part that failed, "a/b", and not the whole path /p/local/a/b.
  EXPECT_EQ(Link({LinkKind::Folder, "p", "a/b", "", std::nullopt}).mount_path().error().message(),
            "invalid path \"a/b\": expected a single name");
}

TEST(ConfigRecords, LinkEqualityTellsAbsentFromEmpty) {
  const Link absent{LinkKind::Browser, "p", "C", "", std::nullopt};
  Link empty = absent;
  // Assigning "" gives the optional a value, so it now holds an empty string instead of nothing.
  // Code that compares links must keep the two apart.
  empty.browser = "";
  EXPECT_NE(absent, empty);
  EXPECT_EQ(absent, Link(absent));
  EXPECT_NE(std::vector<Link>{absent}, (std::vector<Link>{absent, absent}));
}

// These compare whole strings, so a change in key order, spacing or omission fails even when the
// JSON means the same.
TEST(ConfigRecords, JsonFormsKeepTheFileOrderAndOmissions) {
  // An absent icon, an empty description and a false isolated are left out of the text. The second
  // vault shows the reverse: its icon and true flag are written, its empty description is not.
  EXPECT_EQ(vaults_json({VaultDef{.icon = std::nullopt, .description = "Who you are: about-me.md and your memories",
                                  .id = "persona", .name = "Persona", .isolated = false},
                         VaultDef{.icon = "heart", .description = "", .id = "w", .name = "W", .isolated = true}}),
            "[{\"description\":\"Who you are: about-me.md and your memories\",\"id\":\"persona\",\"name\":\"Persona\"},"
            "{\"icon\":\"heart\",\"id\":\"w\",\"name\":\"W\",\"isolated\":true}]");

  Connection gmail;
  gmail.provider = "google";
  gmail.account = "a@example.com";
  gmail.vault = "personal";
  gmail.services = {"gmail"};
  gmail.live = {"gmail"};
  gmail.recent_days = 30;
  Connection plain = gmail;
  // An emptied live list and a reset recent_days lose their keys altogether, instead of becoming
  // [] or null. Neither connection sets since, so that key appears in neither.
  plain.live.clear();
  plain.recent_days.reset();
  plain.last_sync = "2026-01-31T09:15:00+01:00";
  EXPECT_EQ(connections_json({gmail, plain}),
            "[{\"provider\":\"google\",\"account\":\"a@example.com\",\"vault\":\"personal\",\"services\":[\"gmail\"],"
            "\"live\":[\"gmail\"],\"recent_days\":30},{\"provider\":\"google\",\"account\":\"a@example.com\",\"vault\":"
            "\"personal\",\"services\":[\"gmail\"],\"last_sync\":\"2026-01-31T09:15:00+01:00\"}]");

  EXPECT_EQ(to_json(Link{LinkKind::Folder, "p", "Projects", "", std::nullopt}).dump(),
            "{\"kind\":\"folder\",\"vault\":\"p\",\"name\":\"Projects\"}");
  // Unlike a vault's isolated, a false owns_vault is written out.
  EXPECT_EQ(config::to_json(config::ReadingSettings{true, false, {"a"}}).dump(),
            "{\"whole_computer\":true,\"owns_vault\":false,\"exclusions\":[\"a\"]}");
  // Empty strings are kept here too; only the unset drive_id is dropped.
  EXPECT_EQ(to_json(StorageSettings{}).dump(),
            "{\"location\":\"computer\",\"provider\":\"stand-in\",\"endpoint\":\"\",\"region\":\"\",\"bucket\":\"\","
            "\"addressing\":\"path\"}");
}

TEST(ConfigRecords, StorageSettingsFromTheFrontEnd) {
  EXPECT_EQ(*storage_from_json("{}"), StorageSettings{});
  // The last key, driveId, is unknown and passed over: it neither replaces drive_id nor counts as
  // its duplicate.
  auto full = storage_from_json(
      "{\"location\":\"cloud\",\"provider\":\"s3\",\"drive_id\":\"abc\",\"endpoint\":\"e\",\"region\":\"r\","
      "\"bucket\":\"B\",\"addressing\":\"virtual-host\",\"driveId\":\"skipped\"}");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(to_json(*full).dump(),
            "{\"location\":\"cloud\",\"provider\":\"s3\",\"drive_id\":\"abc\",\"endpoint\":\"e\",\"region\":\"r\","
            "\"bucket\":\"B\",\"addressing\":\"virtual-host\"}");
  // A null is taken as absent for the optional drive_id.
  EXPECT_FALSE(storage_from_json("{\"drive_id\":null}")->drive_id.has_value());
  EXPECT_EQ(*storage_from_json("{\"location\":\"mac\"}"), StorageSettings{});  // the earlier word

  // Only the case of the bucket differs, "B" against "b", and that is enough to make the settings
  // unequal.
  StorageSettings lower = *full;
  lower.bucket = "b";
  EXPECT_NE(lower, *full);

  // A repeated known key is refused instead of letting the last one win. The words are matched by
  // case: "mac" is accepted above, "Mac" is not.
  const std::pair<const char*, const char*> refused[] = {
      {"{\"bucket\":\"a\",\"bucket\":\"b\"}", "invalid settings: duplicate field `bucket`"},
      {"{\"location\":\"Mac\"}", "invalid settings: unknown variant `Mac`, expected `computer` or `cloud`"},
      {"{\"provider\":\"S3\"}", "invalid settings: unknown variant `S3`, expected `stand-in` or `s3`"},
      {"{\"region\":5}", "invalid settings: invalid type: integer `5`, expected a string"},
      {"[]", "invalid settings: invalid type: sequence, expected struct StorageSettings"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(storage_from_json(text).error().message(), message) << text;
  // Text cut off in the middle has only its refusal checked, not its wording.
  EXPECT_FALSE(storage_from_json("{\"bucket\":").has_value());
}
