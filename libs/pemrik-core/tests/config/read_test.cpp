// Files the settings reader refuses, each with the sentence the user reads, and the lenient
// parts of reading (unknown keys, defaults, inline tables).
#include "pemrik_core/config/config.hpp"

#include <gtest/gtest.h>

using namespace pemrik_core;
using namespace pemrik_core::config;

namespace {

constexpr const char* kVault = "version = 1\n[[vault]]\nid = \"p\"\nname = \"P\"\n";

// One settings text and the sentence it must give. The message leaves out the "invalid settings: "
// prefix, which the loop puts in front before comparing.
struct Refusal {
  std::string file;
  std::string message;
};

}  // namespace

// These files are sound TOML whose values don't fit the records. A wrong value is placed where the
// value starts, and a missing key at the header of its table, or at the opening brace of an inline
// one. A missing version belongs to no table header, so its sentence has no place at all.
TEST(ConfigRead, RefusedFilesNameTheirFault) {
  // A std::string copy is needed because two string literals can't be joined with +.
  const std::string v = kVault;
  // Lines and columns count from 1: "version = " takes ten characters, so its value stands at
  // column 11. A number of the right kind but out of range is an "invalid value", as 4294967296 is
  // one past the largest u32 and 2147483648 one past the largest i32; another kind of value is an
  // "invalid type". A repeated key is placed at its second value. With two keys missing only one
  // is named: a link without kind and name is told about kind.
  const Refusal cases[] = {
      {"", "missing field `version`"},
      {"vault = []\n", "missing field `version`"},
      {"version = -1\n", "invalid value: integer `-1`, expected u32 at line 1, column 11"},
      {"version = 4294967296\n", "invalid value: integer `4294967296`, expected u32 at line 1, column 11"},
      {"version = \"1\"\n", "invalid type: string \"1\", expected u32 at line 1, column 11"},
      {"version = 1\nversion = 1\n", "duplicate field `version` at line 2, column 11"},
      {"version = 1\n[features]\nface_search = true\n",
       "invalid type: boolean `true`, expected a string at line 3, column 15"},
      {"version = 1\nfeatures = 3\n", "invalid type: integer `3`, expected a map at line 2, column 12"},
      {"version = 1\nreading = 3\n", "invalid type: integer `3`, expected struct Settings at line 2, column 11"},
      {"version = 1\n[reading]\nwhole_computer = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean at line 3, column 18"},
      {"version = 1\n[reading]\nexclusions = \"*.tmp\"\n",
       "invalid type: string \"*.tmp\", expected a sequence at line 3, column 14"},
      {"version = 1\nvault = [1]\n", "invalid type: integer `1`, expected struct VaultDef at line 2, column 10"},
      {"version = 1\nvault = 1\n", "invalid type: integer `1`, expected a sequence at line 2, column 9"},
      {"version = 1\n[[vault]]\nid = \"a\"\n", "missing field `name` at line 2, column 1"},
      {"version = 1\n[[vault]]\nname = \"A\"\n", "missing field `id` at line 2, column 1"},
      {"version = 1\nvault = [{name = \"A\"}]\n", "missing field `id` at line 2, column 10"},
      {"version = 1\n[[vault]]\nid = \"a\"\nname = \"A\"\nisolated = 1\n",
       "invalid type: integer `1`, expected a boolean at line 5, column 12"},
      {"version = 1\n[[client]]\nid = \"a\"\n", "missing field `name` at line 2, column 1"},
      {"version = 1\n[[client]]\nid = \"a\"\nid = \"b\"\nname = \"A\"\n", "duplicate field `id` at line 4, column 6"},
      {"version = 1\n[[client]]\nid = \"a\"\nname = \"A\"\nallow = [\"/a\", 2]\n",
       "invalid type: integer `2`, expected a string at line 5, column 16"},
      {"version = 1\nclient = [\"x\"]\n", "invalid type: string \"x\", expected struct ClientDef at line 2, column 11"},
      {v + "[[connection]]\nprovider = \"google\"\naccount = \"a\"\nvault = \"p\"\n",
       "missing field `services` at line 5, column 1"},
      {v + "[[connection]]\nprovider = \"google\"\nservices = [\"gmail\"]\n",
       "missing field `account` at line 5, column 1"},
      {v + "[[connection]]\nprovider = \"google\"\naccount = \"a\"\nvault = \"p\"\nservices = [\"gmail\"]\n"
           "recent_days = -1\n",
       "invalid value: integer `-1`, expected u32 at line 10, column 15"},
      {v + "[[connection]]\nprovider = \"google\"\naccount = \"a\"\nvault = \"p\"\nservices = [\"gmail\"]\n"
           "recent_days = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32 at line 10, column 15"},
      {v + "[[connection]]\nprovider = \"google\"\naccount = \"a\"\nvault = \"p\"\nservices = [\"gmail\"]\n"
           "since = 2026-01-31\n",
       "invalid type: datetime, expected a string at line 10, column 9"},
      {"version = 1\nconnection = [2]\n", "invalid type: integer `2`, expected struct Connection at line 2, column 15"},
      {v + "[[link]]\nkind = \"Folder\"\nvault = \"p\"\nname = \"x\"\n",
       "unknown variant `Folder`, expected `folder` or `browser` at line 6, column 8"},
      {v + "[[link]]\nkind = \"folder\"\nname = \"x\"\n", "missing field `vault` at line 5, column 1"},
      {v + "[[link]]\nvault = \"p\"\n", "missing field `kind` at line 5, column 1"},
      {v + "[[link]]\nkind = \"browser\"\nvault = \"p\"\nname = \"x\"\nbrowser = 1\n",
       "invalid type: integer `1`, expected a string at line 9, column 11"},
      {"version = 1\n[google]\nclient_id = \"a\"\n", "missing field `client_secret` at line 2, column 1"},
      {"version = 1\ngoogle = \"a\"\n", "invalid type: string \"a\", expected struct GoogleApp at line 2, column 10"},
      {"version = 1\n[spotify]\n", "missing field `client_id` at line 2, column 1"},
      {"version = 1\n[slack]\nclient_secret = \"s\"\n", "missing field `client_id` at line 2, column 1"},
      {"version = 1\n[telegram]\napi_hash = \"h\"\n", "missing field `api_id` at line 2, column 1"},
      {"version = 1\n[telegram]\napi_id = \"12345\"\napi_hash = \"h\"\n",
       "invalid type: string \"12345\", expected i32 at line 3, column 10"},
      {"version = 1\n[telegram]\napi_id = 2147483648\napi_hash = \"h\"\n",
       "invalid value: integer `2147483648`, expected i32 at line 3, column 10"},
      {"version = 1\nai = 5\n", "invalid type: integer `5`, expected struct AiSettings at line 2, column 6"},
      {"version = 1\n[ai]\nprovider = \"chatgpt\"\n", "missing field `model` at line 2, column 1"},
      {"version = 1\n[ai]\nmodel = \"m\"\nprovider = \"openai\"\n",
       "unknown variant `openai`, expected one of `anthropic`, `chatgpt`, `compatible`, `claudecode` at line 4, column 12"},
      {"version = 1\n[ai]\nmodel = \"m\"\nprovider = \"Anthropic\"\n",
       "unknown variant `Anthropic`, expected one of `anthropic`, `chatgpt`, `compatible`, `claudecode` at line 4, column 12"},
      {"version = 1\n[ai]\nmodel = \"m\"\n[[ai.custom_models]]\nmodel = \"x\"\n",
       "missing field `endpoint` at line 4, column 1"},
      {"version = 1\n[ai]\nmodel = \"m\"\n[[ai.custom_models]]\nendpoint = \"e\"\nmodel = \"x\"\ncontext_window = -5\n",
       "invalid value: integer `-5`, expected u64 at line 7, column 18"},
      {"version = 1\n[ai]\nmodel = \"m\"\n[[ai.custom_models]]\nendpoint = \"e\"\nmodel = \"x\"\ncontext_window = 1.5\n",
       "invalid type: floating point `1.5`, expected u64 at line 7, column 18"},
      {"version = 1\n[ai]\nmodel = \"m\"\n[[ai.custom_models]]\nendpoint = \"e\"\nmodel = \"x\"\nno_tools = \"no\"\n",
       "invalid type: string \"no\", expected a boolean at line 7, column 12"},
      {"version = 1\n[ai]\nmodel = \"m\"\ncustom_models = [3]\n",
       "invalid type: integer `3`, expected struct CustomModel at line 4, column 18"},
      {"version = 1\n[ai]\nmodel = \"m\"\n[ai.endpoints]\ngroq = 1\n",
       "invalid type: integer `1`, expected a string at line 5, column 8"},
      {"version = 1\n[storage]\nprovider = \"S3\"\n",
       "unknown variant `S3`, expected `stand-in` or `s3` at line 3, column 12"},
      {"version = 1\n[storage]\naddressing = \"virtual\"\n",
       "unknown variant `virtual`, expected `path` or `virtual-host` at line 3, column 14"},
      {"version = 1\n[storage]\nlocation = \"Mac\"\n",
       "unknown variant `Mac`, expected `computer` or `cloud` at line 3, column 12"},
      {"version = 1\n[whatsapp]\nfolder = 1\n", "invalid type: integer `1`, expected a string at line 3, column 10"},
      {"version = 1\n[storage]\nbucket = 5\n", "invalid type: integer `5`, expected a string at line 3, column 10"},
      {"version = 1\nstorage = []\n", "invalid type: sequence, expected struct StorageSettings at line 2, column 11"},
      {"version = 1\n[web]\nenabled = \"true\"\n", "invalid type: string \"true\", expected a boolean at line 3, column 11"},
      {"version = 1\nweb = true\n", "invalid type: boolean `true`, expected struct WebSettings at line 2, column 7"},
  };
  for (const auto& c : cases) {
    auto config = Config::parse(c.file);
    // This must stop the test, since reading error() from a result that holds a config is
    // undefined.
    ASSERT_FALSE(config.has_value()) << c.file;
    // The kind of error is checked apart from its text, as callers can tell errors apart by type.
    EXPECT_TRUE(config.error().is<error::Config>()) << c.file;
    // The comparison is exact, so rewording a sentence or moving a place means changing its row
    // above.
    EXPECT_EQ(config.error().message(), "invalid settings: " + c.message) << c.file;
  }
}

// Here the text isn't valid TOML, so the description comes from the parser. Only the prefix and
// the presence of a place are checked, which leaves the parser free to word its part as it likes.
TEST(ConfigRead, SyntaxFaultsCarryTheReadersDescriptionAndPlace) {
  // In order: a key with no value, a header that is never closed, a byte that can't occur in
  // UTF-8, and a table defined twice.
  for (const char* file : {"version = \n", "version = 1\n[vault\n", "version = 1\nname = \"\xff\"\n",
                           "version = 1\n[web]\n[web]\n"}) {
    auto config = Config::parse(file);
    ASSERT_FALSE(config.has_value()) << file;
    const std::string message = config.error().message();
    EXPECT_TRUE(message.starts_with("invalid settings: ")) << message;
    // find gives npos when the words are missing, so this asks only that a line is named, not
    // which one.
    EXPECT_NE(message.find(" at line "), std::string::npos) << message;
  }
}

// Characters toml++ asks its non-ASCII white-space test about where a key or a blank may
// stand: U+0149, a combining mark and U+FEFB. Each is a syntax fault at its place; the
// sanitized build also checks that the test answers without reaching its unreachable end.
TEST(ConfigRead, NonAsciiWhereAKeyStandsIsASyntaxFault) {
  for (const char* file : {"version = 1\n\xc5\x89 = 2\n", "version = 1\n\xcc\x84", "version = 1\n\xef\xbb\xbb"}) {
    auto config = Config::parse(file);
    ASSERT_FALSE(config.has_value()) << file;
    const std::string message = config.error().message();
    EXPECT_TRUE(message.starts_with("invalid settings: ")) << message;
    // The line is pinned but the column is not.
    EXPECT_NE(message.find(" at line 2"), std::string::npos) << message;
  }
}

// Leniency covers keys that are unknown or left out. A known key with a wrong value is still
// refused, as the tests above show.
TEST(ConfigRead, UnknownKeysAndMissingOptionalKeysAreLenient) {
  // Unknown keys are put at two levels, surprise at the top and x inside the vault, since each
  // table is read on its own. The [reading] table is present but has no exclusions, and [storage]
  // gives only its location.
  auto config = Config::parse(
      "version = 1\nsurprise = [1, 2]\n[reading]\nwhole_computer = true\n[[vault]]\nid = \"p\"\nname = \"P\"\nx = 1\n"
      "[[client]]\nid = \"a\"\nname = \"A\"\n[[connection]]\nprovider = \"linkedin\"\naccount = \"a\"\nvault = "
      "\"p\"\nservices = [\"archive\"]\n[storage]\nlocation = \"cloud\"\n");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_TRUE(config->reading.whole_computer);
  // Leaving exclusions out gives the default list, not an empty one, even though the [reading]
  // table itself is there.
  EXPECT_EQ(config->reading.exclusions, config::default_exclusions());
  // The outer parentheses are needed: braces don't shield commas from the preprocessor, which
  // would split the initializer into several macro arguments.
  EXPECT_EQ(config->vault[0], (VaultDef{.icon = std::nullopt, .description = {}, .id = "p", .name = "P", .isolated = false}));
  // The lambda builds an app with just id and name set, so the comparison also shows that the keys
  // left out were read as a fresh ClientDef has them.
  EXPECT_EQ(config->client[0], ([] { ClientDef app; app.id = "a"; app.name = "A"; return app; }()));
  const Connection& connection = config->connection[0];
  // Each optional turns false when it holds nothing. A recent_days of 0 would count as set, so
  // absent and zero stay different.
  EXPECT_FALSE(connection.since || connection.last_sync || connection.recent_days);
  EXPECT_TRUE(connection.live.empty());
  // Starting from the defaults and changing one field shows that a partial [storage] table leaves
  // the other fields at their defaults.
  StorageSettings cloud;
  cloud.location = StorageLocation::Cloud;
  EXPECT_EQ(config->storage, cloud);

  // "mac" is how earlier settings files named this computer.
  for (const char* word : {"computer", "mac"}) {
    // Wrapping the first literal in std::string lets the rest be joined with +.
    auto here = Config::parse(std::string("version = 1\n[storage]\nlocation = \"") + word + "\"\n");
    ASSERT_TRUE(here.has_value()) << word << ": " << here.error().message();
    EXPECT_EQ(here->storage.location, StorageLocation::ThisComputer) << word;
  }

  // The same records written as inline tables and arrays must read like the [[vault]] and
  // [[client]] forms. The web table takes this form too.
  auto inline_tables = Config::parse(
      "version = 1\nvault = [{id = \"p\", name = \"P\"}]\nclient = [{id = \"a\", name = \"A\", allow = [\"/p\"]}]\n"
      "web = {enabled = true}\n");
  ASSERT_TRUE(inline_tables.has_value()) << inline_tables.error().message();
  EXPECT_EQ(inline_tables->client[0].allow, std::vector<std::string>{"/p"});
  EXPECT_TRUE(inline_tables->web->enabled);
}
