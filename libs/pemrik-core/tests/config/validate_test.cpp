// The rules that tie the settings together, and adding and removing vaults.
#include "pemrik_core/config/config.hpp"

#include <gtest/gtest.h>

using namespace pemrik_core;
using namespace pemrik_core::config;

namespace {

// Ends in a newline and holds one vault, "personal", so tables can be appended and can point at an
// existing vault. Rows that need a different version or vault spell out their whole text instead.
const std::string kBase = "version = 1\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n";

// The keys land in the client table because it is the last one opened. The caller must supply at
// least the id, and may open further tables after it. The name "Claude" is what the sentences
// about notes and keys quote back.
std::string app(const std::string& keys) { return kBase + "[[client]]\nname = \"Claude\"\n" + keys; }
// Only services is still required from the caller. The account "ann" shows up in the expected
// sentences.
std::string google(const std::string& keys) {
  return kBase + "[[connection]]\nprovider = \"google\"\naccount = \"ann\"\nvault = \"personal\"\n" + keys;
}
// Sets the vault only, so callers give kind and name, plus a path or browser where the rule under
// test needs one.
std::string link(const std::string& keys) { return kBase + "[[link]]\nvault = \"personal\"\n" + keys; }

// Builds a vault that tests push straight into the list, going round add_vault and its choice of
// id. That is how an id and name that don't match, such as "Work" and "Other", get in.
VaultDef named(std::string id, std::string name) {
  return VaultDef{.icon = std::nullopt, .description = {}, .id = std::move(id), .name = std::move(name), .isolated = false};
}

}  // namespace

// These files read without fault but break a rule, and Config::parse refuses them too. The
// sentences carry no line or column, and not all start with "invalid settings": a bad path,
// pattern or unknown vault keeps its own wording, so the full text is compared.
TEST(ConfigValidate, BrokenRulesGiveTheirSentence) {
  struct Case {
    std::string file;
    std::string message;
  };
  // The rows bend this in three ways: substr(1) leaves 31 digits, an added "0" makes 33, and "g"
  // plus 31 digits has the right length but a letter outside hex.
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  // Some rows look alike but test different rules. February 30 has the right shape but is no real
  // date. A live gmail fails because only drive is synced, while calendar is synced but can't be
  // read live. An account or link name that differs only in case counts as listed twice, yet
  // "/Personal/notes" fails because the vault in a notes path must match by case. A folder path of
  // blanks counts as no folder.
  const Case cases[] = {
      {"version = 2\n", "invalid settings: unsupported version 2"},
      {"version = 1\n[reading]\nexclusions = [\"ok\", \"[abc\"]\n",
       "invalid search pattern: error parsing glob '[abc': unclosed character class; missing ']'"},
      // The exclusions are checked before the version.
      {"version = 2\n[reading]\nexclusions = [\"{a\"]\n",
       "invalid search pattern: error parsing glob '{a': unclosed alternate group; missing '}' (maybe escape '{' "
       "with '[{]'?)"},
      {"version = 1\n[storage]\ndrive_id = \"" + hex32.substr(1) + "\"\n",
       "invalid settings: the cloud drive id must be 32 hex digits"},
      {"version = 1\n[storage]\ndrive_id = \"" + hex32 + "0\"\n", "invalid settings: the cloud drive id must be 32 hex digits"},
      {"version = 1\n[storage]\ndrive_id = \"g" + hex32.substr(1) + "\"\n",
       "invalid settings: the cloud drive id must be 32 hex digits"},
      {kBase + "[[vault]]\nid = \"personal\"\nname = \"Again\"\n",
       "invalid settings: vault id \"personal\" must be a unique single name"},
      {"version = 1\n[[vault]]\nid = \"a/b\"\nname = \"A\"\n", "invalid settings: vault id \"a/b\" must be a unique single name"},
      {"version = 1\n[[vault]]\nid = \"\"\nname = \"A\"\n", "invalid settings: vault id \"\" must be a unique single name"},
      {"version = 1\n[[vault]]\nid = \"/work\"\nname = \"A\"\n", "invalid settings: vault id \"/work\" must be a unique single name"},
      {"version = 1\n[[vault]]\nid = \".hidden\"\nname = \"A\"\n",
       "invalid path \".hidden\": hidden names are not part of the drive"},
      {app("id = \"" + std::string(65, 'a') + "\"\n"),
       "invalid settings: AI app id \"" + std::string(65, 'a') + "\" must be unique and use only a-z, 0-9, - and _"},
      {app("id = \"Claude\"\n"), "invalid settings: AI app id \"Claude\" must be unique and use only a-z, 0-9, - and _"},
      {app("id = \"my app\"\n"), "invalid settings: AI app id \"my app\" must be unique and use only a-z, 0-9, - and _"},
      {app("id = \"\"\n"), "invalid settings: AI app id \"\" must be unique and use only a-z, 0-9, - and _"},
      {app("id = \"a\"\n[[client]]\nid = \"a\"\nname = \"Other\"\n"),
       "invalid settings: AI app id \"a\" must be unique and use only a-z, 0-9, - and _"},
      {app("id = \"a\"\nallow = [\"/personal\"]\ndeny = [\"/personal/..\"]\n"),
       "invalid path \"/personal/..\": `.` and `..` are not allowed"},
      {app("id = \"a\"\nwrite = [\"/\"]\n"),
       "invalid settings: Claude can add notes inside a vault, like /personal/notes, not \"/\""},
      {app("id = \"a\"\nwrite = [\"/nowhere/x\"]\n"),
       "invalid settings: Claude can add notes inside a vault, like /personal/notes, not \"/nowhere/x\""},
      {app("id = \"a\"\nnotes = \"/Personal/notes\"\n"),
       "invalid settings: Claude can add notes inside a vault, like /personal/notes, not \"/Personal/notes\""},
      {app("id = \"a\"\nkey_sha256 = \"" + std::string(63, 'a') + "\"\n"),
       "invalid settings: Claude's key fingerprint isn't a SHA-256"},
      {kBase + "[[connection]]\nprovider = \"dropbox\"\naccount = \"ann\"\nvault = \"personal\"\nservices = [\"files\"]\n",
       "invalid settings: connection \"ann\" needs provider \"google\", \"spotify\", \"github\", \"notion\", \"slack\", "
       "\"telegram\" or \"linkedin\" and an existing vault"},
      {kBase + "[[connection]]\nprovider = \"google\"\naccount = \"ann\"\nvault = \"work\"\nservices = [\"gmail\"]\n",
       "invalid settings: connection \"ann\" needs provider \"google\", \"spotify\", \"github\", \"notion\", \"slack\", "
       "\"telegram\" or \"linkedin\" and an existing vault"},
      {google("services = []\n"),
       "invalid settings: connection \"ann\": google services are gmail, drive, calendar, contacts, youtube"},
      {google("services = [\"mail\"]\n"),
       "invalid settings: connection \"ann\": google services are gmail, drive, calendar, contacts, youtube"},
      {google("services = [\"gmail\"]\n[[connection]]\nprovider = \"google\"\naccount = \"Ann\"\nvault = \"personal\"\n"
              "services = [\"drive\"]\n"),
       "invalid settings: google:Ann is listed twice"},
      {google("services = [\"gmail\"]\nsince = \"31/01/2026\"\n"),
       "invalid settings: connection \"ann\": since looks like 2026-01-31"},
      {google("services = [\"gmail\"]\nsince = \"2026-02-30\"\n"),
       "invalid settings: connection \"ann\": since looks like 2026-01-31"},
      {google("services = [\"drive\"]\nlive = [\"gmail\"]\n"),
       "invalid settings: connection \"ann\": only gmail, drive, pages, messages, code can be read live, and only "
       "when synced"},
      {google("services = [\"calendar\"]\nlive = [\"calendar\"]\n"),
       "invalid settings: connection \"ann\": only gmail, drive, pages, messages, code can be read live, and only "
       "when synced"},
      {kBase + "[slack]\nclient_id = \"1234567890\"\n",
       "invalid settings: the Slack Client ID looks like 1234567890.1234567890, not \"1234567890\""},
      {kBase + "[telegram]\napi_id = 0\napi_hash = \"xyz\"\n", "invalid settings: the Telegram api_id is a positive number, not 0"},
      {kBase + "[[link]]\nkind = \"folder\"\nvault = \"work\"\nname = \"P\"\npath = \"~/P\"\n", "unknown vault \"work\""},
      {link("kind = \"folder\"\nname = \"a/b\"\npath = \"~/P\"\n"), "invalid path \"a/b\": expected a single name"},
      {link("kind = \"folder\"\nname = \"Projects\"\npath = \"~/P\"\n[[link]]\nkind = \"folder\"\nvault = "
            "\"personal\"\nname = \"PROJECTS\"\npath = \"~/Q\"\n"),
       "invalid settings: /personal/local/PROJECTS is linked twice"},
      {link("kind = \"folder\"\nname = \"P\"\npath = \"  \"\n"), "invalid settings: /personal/local/P: which folder?"},
      {link("kind = \"folder\"\nname = \"P\"\n"), "invalid settings: /personal/local/P: which folder?"},
      {link("kind = \"browser\"\nname = \"C\"\nbrowser = \"Chrome\"\n"),
       "invalid settings: /personal/Chrome/C: the browser is one of chrome, chromium, brave, edge, firefox"},
      {link("kind = \"browser\"\nname = \"C\"\n"),
       "invalid settings: /personal/browser/C: the browser is one of chrome, chromium, brave, edge, firefox"},
  };
  for (const auto& c : cases) {
    auto config = Config::parse(c.file);
    ASSERT_FALSE(config.has_value()) << c.file;
    EXPECT_EQ(config.error().message(), c.message) << c.file;
  }
}

// The near side of the limits tested above: if a rule grows too strict, a file here stops loading.
TEST(ConfigValidate, EdgesOfTheRulesPass) {
  // Upper-case digits on purpose; both the drive id and the Telegram api_hash below must take
  // them.
  const std::string hex32 = "0123456789ABCDEF0123456789ABCDEF";
  // Vault ids that differ only in case may stand together. An app id may have 64 characters, and
  // notes may be the vault itself. "2024-2-29" passes without a padded month, and 2024 is a leap
  // year. The account "ann" may repeat under another provider. The two links named P don't clash,
  // as one sits under local and the other under firefox.
  const std::string files[] = {
      "version = 1\n[storage]\ndrive_id = \"" + hex32 + "\"\n",
      "version = 1\n[[vault]]\nid = \"Work\"\nname = \"W\"\n[[vault]]\nid = \"work\"\nname = \"w\"\n",
      app("id = \"" + std::string(64, 'a') + "\"\nwrite = [\"/personal/notes\"]\nnotes = \"/personal\"\n"),
      app("id = \"a-b_9\"\nkey_sha256 = \"" + std::string(64, 'F') + "\"\n"),
      google("services = [\"gmail\"]\nsince = \"2026-01-31\"\nlive = [\"gmail\"]\n"),
      google("services = [\"gmail\"]\nsince = \"2024-2-29\"\n"),
      kBase + "[[connection]]\nprovider = \"whatsapp\"\naccount = \"me\"\nvault = \"personal\"\nservices = [\"chats\"]\n",
      google("services = [\"gmail\"]\n[[connection]]\nprovider = \"github\"\naccount = \"ann\"\nvault = \"personal\"\n"
             "services = [\"code\"]\nlive = [\"code\"]\n"),
      kBase + "[slack]\nclient_id = \"1.2\"\nclient_secret = \"a-b_C9!\"\n",
      kBase + "[telegram]\napi_id = 12345\napi_hash = \"" + hex32 + "\"\n",
      link("kind = \"folder\"\nname = \"P\"\npath = \"~/P\"\n[[link]]\nkind = \"browser\"\nvault = \"personal\"\n"
           "name = \"P\"\nbrowser = \"firefox\"\n"),
  };
  for (const auto& file : files) {
    auto config = Config::parse(file);
    // The message after << is built only when the check fails, so error() isn't called on a config
    // that loaded.
    EXPECT_TRUE(config.has_value()) << file << "\n" << config.error().message();
  }
}

// Calls validate on the records themselves, with no TOML in between, so each rule is tried alone.
TEST(ConfigValidate, ServiceAppChecks) {
  struct Case {
    SlackApp app;
    bool ok;
  };
  // The Client ID is two runs of digits with one dot between them. An empty ID passes, with or
  // without a secret, but a single blank is not empty and fails. A secret may be absent; once
  // given it can't be empty or hold white space, the non-breaking space included.
  const Case slack[] = {
      {{"1234567890.1234567890", std::nullopt}, true}, {{"1234567890", std::nullopt}, false},
      {{"1234567890.", std::nullopt}, false},           {{".1234567890", std::nullopt}, false},
      {{"1.2.3", std::nullopt}, false},                 {{"12a.34", std::nullopt}, false},
      {{"", std::nullopt}, true},                       {{"", "letters-and_digits9"}, true},
      {{" ", std::nullopt}, false},
      {{"1.2", "letters-and_digits9"}, true},           {{"1.2", ""}, false},
      {{"1.2", "has space"}, false},                    {{"1.2", "tab\tinside"}, false},
      {{"1.2", "nbsp\u00a0inside"}, false},
  };
  for (const auto& c : slack) {
    auto status = c.app.validate();
    EXPECT_EQ(status.has_value(), c.ok) << c.app.client_id << " / " << c.app.client_secret.value_or("-");
    // Without a dot the ID itself must be at fault, so its sentence is known. The refused rows
    // with a dot may fail on ID or secret, and there only the refusal is checked.
    if (!status && c.app.client_id.find('.') == std::string::npos) {
      EXPECT_EQ(status.error().message(), "invalid settings: the Slack Client ID looks like 1234567890.1234567890, not \"" +
                                              c.app.client_id + "\"");
    }
  }
  EXPECT_EQ(SlackApp({"1.2", "a b"}).validate().error().message(),
            "invalid settings: the Slack Client Secret is one word of letters and digits");

  // Both fields are wrong here, and the sentence is about api_id, so the number is checked before
  // the hash.
  EXPECT_EQ(TelegramApp({-5, "g"}).validate().error().message(),
            "invalid settings: the Telegram api_id is a positive number, not -5");
  // The api_id of 1 is valid, which lets the check reach the hash. The three hashes have 31
  // characters, 33 characters, and 32 with one letter outside a-f.
  for (const std::string& hash : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g"})
    EXPECT_EQ(TelegramApp({1, hash}).validate().error().message(),
              "invalid settings: the Telegram api_hash is 32 letters and digits (0-9, a-f)");
}

TEST(ConfigEdit, AddVaultMakesNamesAndFreshIds) {
  Config config;
  config.vault.push_back(named("personal", "Personal"));
  // Blanks at the ends are dropped and inner runs become one, giving the name "Work Stuff". The id
  // is the lower-case form with hyphens.
  auto first = config.add_vault("  Work   Stuff ");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "Work Stuff");
  EXPECT_EQ(first->id, "work-stuff");
  // The caller gets the same vault that was put at the end of the list.
  EXPECT_EQ(config.vault.back(), *first);

  // Names are compared without regard to case, and the sentence quotes the new spelling.
  EXPECT_EQ(config.add_vault("work stuff").error().message(), "invalid settings: there's already a vault called work stuff");
  // The name is new, but it folds to the id "work-stuff", which is taken, so a number is added
  // starting from 2.
  EXPECT_EQ(config.add_vault("Work-Stuff!")->id, "work-stuff-2");
  // Nothing in "!!!" can go into an id, so the plain word "vault" is used.
  EXPECT_EQ(config.add_vault("!!!")->id, "vault");
  // Letters outside ASCII are kept and lower-cased, not dropped.
  EXPECT_EQ(config.add_vault("Ünïcode Ça Va")->id, "ünïcode-ça-va");
  // Exactly 40 characters is still allowed, and the id keeps them all.
  EXPECT_EQ(config.add_vault(std::string(40, 'x'))->id, std::string(40, 'x'));
  // Each \xC3 opens a two-byte character that never follows. The text is only 30 bytes long, so it
  // is refused for its broken UTF-8 and not for its length.
  EXPECT_EQ(config.add_vault(std::string(20, 'y') + std::string(10, '\xC3') /* broken */).error().message(),
            "invalid settings: a vault needs a name of up to 40 characters");
  // 39 two-byte letters: 39 characters, but the id is cut to 40 bytes on a character boundary.
  std::string long_name;
  for (int i = 0; i < 39; ++i) long_name += "é";
  // The name takes 78 bytes; the id keeps the first 20 letters, which fill the 40 bytes exactly.
  EXPECT_EQ(config.add_vault(long_name)->id.size(), 40u);
  // One character too many, nothing but blanks, and two control characters, U+007F and U+0080. All
  // get the same sentence.
  for (const std::string& bad : {std::string(41, 'z'), std::string("   "), std::string("tab\x7fname"), std::string("a\u0080b")})
    EXPECT_EQ(config.add_vault(bad).error().message(), "invalid settings: a vault needs a name of up to 40 characters")
        << bad;

  config.vault.push_back(named("Work", "Other"));
  // No vault is named "work", so the name is free, but the id would differ from "Work" only in
  // case. Hand-written files may hold such a pair; add_vault doesn't create one.
  EXPECT_EQ(config.add_vault("work")->id, "work-2");  // folded ids never collide
  EXPECT_TRUE(config.validate().has_value());
}

// App "a" has the lists in force and app "b" the revoked_ ones, because removal treats the two
// sets differently. The paths include "/Work/x" and "/workshop" to show what counts as inside the
// vault.
TEST(ConfigEdit, RemoveVaultCleansEverythingThatPointsIntoIt) {
  auto parsed = Config::parse(
      "version = 1\n[[vault]]\nid = \"personal\"\nname = \"Personal\"\n[[vault]]\nid = \"ideas\"\nname = \"Ideas\"\n"
      "[[vault]]\nid = \"work\"\nname = \"Work\"\n"
      "[[client]]\nid = \"a\"\nname = \"A\"\nallow = [\"/personal\", \"/work\", \"/Work/x\", \"/workshop\"]\n"
      "deny = [\"/work/secret\", \"/personal/x\"]\nwrite = [\"/work\"]\nnotes = \"/work/notes\"\n"
      "[[client]]\nid = \"b\"\nname = \"B\"\nrevoked_allow = [\"/work\"]\nrevoked_deny = [\"/work/d\"]\n"
      "revoked_write = [\"/work\", \"/ideas\"]\nrevoked_notes = \"/work/n\"\n"
      "[[connection]]\nprovider = \"github\"\naccount = \"me\"\nvault = \"ideas\"\nservices = [\"repos\"]\n"
      "[[link]]\nkind = \"folder\"\nvault = \"work\"\nname = \"P\"\npath = \"~/P\"\n"
      "[[link]]\nkind = \"folder\"\nvault = \"personal\"\nname = \"Q\"\npath = \"~/Q\"\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // A copy is edited so that the parsed settings stay as they were for the comparison after the
  // refusals.
  Config config = *parsed;

  EXPECT_EQ(config.remove_vault("nothing").error().message(), "unknown vault \"nothing\"");
  // A connection that syncs into the vault blocks its removal, and the sentence names the account
  // and provider to disconnect.
  EXPECT_EQ(config.remove_vault("ideas").error().message(),
            "invalid settings: me (github) still syncs into this vault: disconnect it first");
  EXPECT_EQ(config, *parsed);  // refusals change nothing

  auto removed = config.remove_vault("work");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->id, "work");
  // "/work" and "/Work/x" go, "/workshop" stays: the first path part is compared whole and without
  // regard to case, not as a bare prefix.
  EXPECT_EQ(config.client[0].allow, (std::vector<std::string>{"/personal", "/workshop"}));
  EXPECT_EQ(config.client[0].deny, std::vector<std::string>{"/personal/x"});
  EXPECT_TRUE(config.client[0].write.empty());
  // Notes is a single optional path, so it is unset instead of filtered.
  EXPECT_FALSE(config.client[0].notes);
  EXPECT_EQ(config.client[1].revoked_allow, std::vector<std::string>{"/work"});  // kept as they were
  EXPECT_EQ(config.client[1].revoked_deny, std::vector<std::string>{"/work/d"});
  // Of the revoked settings, the write list and the notes path are cleaned, while allow and deny
  // above still name the vault that is gone.
  EXPECT_EQ(config.client[1].revoked_write, std::vector<std::string>{"/ideas"});
  EXPECT_FALSE(config.client[1].revoked_notes);
  // The size is asserted first because the next line reads element 0. The link into work went with
  // its vault.
  ASSERT_EQ(config.link.size(), 1u);
  EXPECT_EQ(config.link[0].vault, "personal");
  // The id is remembered after the vault is gone, and add_vault takes this list into account when
  // it picks an id.
  EXPECT_EQ(config.retired_vaults, std::vector<std::string>{"work"});
  EXPECT_EQ(config.vault.size(), 2u);
  // What is left must still pass all the rules, with no link or note pointing at the missing
  // vault.
  EXPECT_TRUE(config.validate().has_value());

  // Removing the github connection lifts what blocked "ideas" above. Once that vault is gone, only
  // "personal" is left for the next check.
  config.connection.clear();
  ASSERT_TRUE(config.remove_vault("ideas").has_value());
  EXPECT_EQ(config.remove_vault("personal").error().message(), "invalid settings: a drive keeps at least one vault");
  // No vault has the id "ideas" now, but it is retired, so the new one gets "ideas-2". An old id
  // is not handed to a new vault.
  EXPECT_EQ(config.add_vault("Ideas")->id, "ideas-2");
  // Sets up a state add_vault wouldn't make: "ideas" retired twice and also in use again.
  config.retired_vaults.push_back("ideas");
  config.vault.push_back(named("ideas", "Again"));
  ASSERT_TRUE(config.remove_vault("ideas"));
  // Removal adds an id only if it isn't retired yet. The list held work, ideas, ideas before the
  // call and is the same after it; the double entry is not tidied either.
  EXPECT_EQ(config.retired_vaults, (std::vector<std::string>{"work", "ideas", "ideas"}));
}

TEST(ConfigEdit, Lookups) {
  Config config = Config::defaults();
  EXPECT_EQ(config.vault_for("personal")->name, "Personal");
  // Vaults are found by exact id, not by name, and no match gives a null pointer.
  EXPECT_EQ(config.vault_for("Personal"), nullptr);
  // Two accounts that differ only in case, which the rules would refuse as listed twice. They are
  // pushed straight in and never validated, to show which one a lookup picks.
  for (const char* account : {"Ann@Example.com", "ann@example.com"}) {
    Connection connection;
    connection.provider = "google";
    connection.account = account;
    config.connection.push_back(connection);
  }
  Connection* found = config.connection_for_mut("google", "ANN@example.COM");
  ASSERT_NE(found, nullptr);
  // The account is matched without regard to case and the first match wins. The pointer leads into
  // the config's own vector, so writing through it changes the settings, and adding connections
  // may leave it dangling.
  EXPECT_EQ(found, &config.connection[0]);
  found->last_sync = "2026-01-31T09:15:00+00:00";
  EXPECT_TRUE(config.connection[0].last_sync.has_value());
  // The provider, unlike the account, must match by case.
  EXPECT_EQ(config.connection_for_mut("Google", "ann@example.com"), nullptr);
  EXPECT_EQ(services_for("spotify")->size(), 4u);
  EXPECT_EQ(services_for("whatsapp")->back(), "background");
  // An unknown provider gives no list at all, so callers must check the result before using it.
  EXPECT_FALSE(services_for("Google"));
}
