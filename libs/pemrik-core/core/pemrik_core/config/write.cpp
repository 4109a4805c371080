// Writing the settings model as the text of `config.toml`: the fixed comment header, then the
// tables in their fixed order and layout, so an unchanged model always gives the same bytes.
#include "pemrik_core/config/config.hpp"

#include "pemrik_core/json_text.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace pemrik_core::config {
namespace {

// Builds the whole settings text in one buffer. `to_toml` makes a `Writer`, lays down the header
// and the top-level keys, then adds the tables, leaving the larger ones to the `write_` helpers.
// TOML gives a key to the nearest table header above it, so the order of calls decides where a
// value belongs. A value that can't be written doesn't stop the run: the writer keeps the first
// fault, and `to_toml` returns it at the end in place of the text.
constexpr std::string_view kHeader =
    "# Pemrik drive settings.\n"
    "#\n"
    "# [[vault]]  top-level folders of the drive: Persona to start with, plus any you add (Work, Startup\u2026).\n"
    "# retired_vaults  ids of vaults you deleted, never given to a new vault (so nothing left of an old\n"
    "#            one can turn up in a new one).\n"
    "# [[client]] an AI app that can use this drive through MCP. It sees only folders listed in\n"
    "#            `allow`, minus anything under `deny`. Everything else does not exist for it.\n"
    "#            `write`: vaults it may also add notes and files to, in folders it picks (it can never\n"
    "#            change or delete anything). `notes`: one folder for that instead.\n"
    "#            `key_sha256`: the fingerprint of its web link's key, made on the AI access screen (the key\n"
    "#            itself isn't kept).\n"
    "#            Changes apply to the next request \u2014 no restart needed.\n"
    "# [reading]  whole_computer: your home folders and browsers read where they are, in the vault\n"
    "#            /computer (\"This computer\"). `exclusions`: names of files and folders never read there.\n"
    "# [google]   the Google sign-in this copy of Pemrik uses for live sync (a 'Desktop app' OAuth client).\n"
    "# [[connection]] an account that syncs on its own (sign-in tokens live in the system keyring, not here).\n"
    "# [ai]       who writes answers in the app: Claude with your Anthropic API key, or ChatGPT with your\n"
    "#            ChatGPT plan (Sign in with ChatGPT), and which model. Keys and sign-ins live in the keyring.\n"
    "# [spotify]  the Spotify app (its Client ID) this copy of Pemrik signs in to Spotify with.\n"
    "# [slack]    the Slack app (its Client ID) this copy of Pemrik signs in to Slack with. Its secret,\n"
    "#            if it has one, lives in the keyring.\n"
    "# [telegram] the Telegram app (api_id and api_hash from my.telegram.org) this copy of Pemrik signs in\n"
    "#            to Telegram with, when it wasn't built with one.\n"
    "# [whatsapp] folder: where the copied chats of WhatsApp for Mac are (the folder you chose).\n"
    "# [web]      enabled: whether AI apps on the web (Claude, ChatGPT) may reach this Pemrik while it's open.\n"
    "# [storage] location: \"computer\" or \"cloud\" (an encrypted copy, with local files for search).\n"
    "#           provider: \"stand-in\" or \"s3\". Keys live in the keyring.\n"
    "# [features] feature toggles: switch a feature on, off or between its ways without a new build.\n"
    "#            Settings \u2192 Features in the Pemrik window lists them with their defaults and choices.\n"
    "\n";

// A TOML basic string: quotes, backslashes and control characters escaped. Text that isn't
// UTF-8 is left part-written: the writer has made it its fault already (`check`), and
// nothing it wrote is kept.
void put_string(std::string& out, std::string_view value) { (void)json_text::append_toml_string(out, value); }

// A bare key when it is made only of ASCII letters, digits, `-` and `_`; else quoted.
void put_key(std::string& out, std::string_view key) {
  // TOML has no empty bare key, so an empty one starts as not bare and comes out as `""`. `my-key`
  // stays bare; `a.b` is quoted, since a bare dot would make it key `b` inside a table `a`.
  bool bare = !key.empty();
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      bare = false;
  if (bare) out += key;
  else put_string(out, key);
}

// Once `fault` is set, `out` may end a string halfway and is no longer valid TOML, so look at
// `fault` before using `out`.
class Writer {
public:
  std::string out;
  std::string fault;  // the first text that can't be written

  // Only the first fault is kept, and the caller goes on writing after it.
  void check(std::string_view value) {
    if (fault.empty() && !unicode::is_valid_utf8(value)) fault = "the settings hold text that isn't valid UTF-8";
  }
  // Checks the value but not the key. A key that comes from the model rather than from a literal
  // needs its own `check` call, or a bad one would go unreported.
  void string(std::string_view key, std::string_view value) {
    check(value);
    put_key(out, key);
    out += " = ";
    put_string(out, value);
    out += '\n';
  }
  void boolean(std::string_view key, bool value) {
    put_key(out, key);
    out += value ? " = true\n" : " = false\n";
  }
  void integer(std::string_view key, std::int64_t value) {
    put_key(out, key);
    out += fmt::format(" = {}\n", value);
  }
  // One value on one line; two or more one a line, indented, each with a trailing comma.
  void strings(std::string_view key, const std::vector<std::string>& values) {
    // An empty list takes neither branch below and gives `key = []`.
    put_key(out, key);
    out += " = [";
    if (values.size() == 1) {
      check(values[0]);
      put_string(out, values[0]);
    } else if (values.size() > 1) {
      out += '\n';
      for (const auto& value : values) {
        check(value);
        out += "    ";
        put_string(out, value);
        out += ",\n";
      }
    }
    out += "]\n";
  }
  // The header goes in as given, brackets included and nothing escaped, so pass only fixed text
  // here, never a name from the model.
  void table(std::string_view header) {
    out += '\n';
    out += header;
    out += '\n';
  }
};

void write_vault(Writer& w, const VaultDef& vault) {
  w.table("[[vault]]");
  if (vault.icon) w.string("icon", *vault.icon);
  if (!vault.description.empty()) w.string("description", vault.description);
  w.string("id", vault.id);
  w.string("name", vault.name);
  // Written only when true: a vault that isn't isolated gets no line at all.
  if (vault.isolated) w.boolean("isolated", true);
}

void write_client(Writer& w, const ClientDef& client) {
  w.table("[[client]]");
  // Unset and empty differ for this list: unset writes nothing, empty writes `revoked_allow = []`.
  // For `revoked_deny` and `revoked_write` an empty list simply leaves no line.
  if (client.revoked_allow) w.strings("revoked_allow", *client.revoked_allow);
  if (!client.revoked_deny.empty()) w.strings("revoked_deny", client.revoked_deny);
  if (client.revoked_notes) w.string("revoked_notes", *client.revoked_notes);
  if (!client.revoked_write.empty()) w.strings("revoked_write", client.revoked_write);
  w.string("id", client.id);
  w.string("name", client.name);
  // `allow` and `deny` are written even when empty, unlike `write` below.
  w.strings("allow", client.allow);
  w.strings("deny", client.deny);
  if (client.notes) w.string("notes", *client.notes);
  if (!client.write.empty()) w.strings("write", client.write);
  if (client.key_sha256) w.string("key_sha256", *client.key_sha256);
}

void write_connection(Writer& w, const Connection& connection) {
  w.table("[[connection]]");
  w.string("provider", connection.provider);
  w.string("account", connection.account);
  w.string("vault", connection.vault);
  w.strings("services", connection.services);
  if (connection.since) w.string("since", *connection.since);
  if (connection.last_sync) w.string("last_sync", *connection.last_sync);
  if (!connection.live.empty()) w.strings("live", connection.live);
  // The test is whether a number is set, not whether it is above zero: a set 0 still gives
  // `recent_days = 0`.
  if (connection.recent_days) w.integer("recent_days", *connection.recent_days);
}

void write_link(Writer& w, const Link& link) {
  w.table("[[link]]");
  w.string("kind", to_string(link.kind));
  w.string("vault", link.vault);
  w.string("name", link.name);
  if (!link.path.empty()) w.string("path", link.path);
  if (link.browser) w.string("browser", *link.browser);
}

void write_ai(Writer& w, const AiSettings& ai) {
  w.table("[ai]");
  w.string("model", ai.model);
  // Anthropic is shown only by the missing line, so whatever reads the text has to take a missing
  // `provider` as Anthropic.
  if (ai.provider != AiProvider::Anthropic) w.string("provider", to_string(ai.provider));
  if (ai.chatgpt_model) w.string("chatgpt_model", *ai.chatgpt_model);
  if (ai.chatgpt_model_name) w.string("chatgpt_model_name", *ai.chatgpt_model_name);
  if (ai.catalog_url) w.string("catalog_url", *ai.catalog_url);
  if (ai.compatible_model) w.string("compatible_model", *ai.compatible_model);
  if (ai.claude_code_model) w.string("claude_code_model", *ai.claude_code_model);
  if (!ai.endpoints.empty()) {
    // This header closes `[ai]`: a plain `[ai]` key written after it would land among the
    // endpoints, so new ones go above.
    w.table("[ai.endpoints]");
    for (const auto& [name, address] : ai.endpoints) {
      // The endpoint's name is the key here, and `string` checks only the address.
      w.check(name);
      w.string(name, address);
    }
  }
  for (const auto& model : ai.custom_models) {
    w.table("[[ai.custom_models]]");
    w.string("endpoint", model.endpoint);
    w.string("model", model.model);
    if (model.name) w.string("name", *model.name);
    if (model.context_window) {
      // A TOML integer holds at most 2^63 - 1; anything larger could never be read back.
      if (*model.context_window > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Set by hand rather than through `check`, so it needs the same test to keep an earlier
        // fault.
        if (w.fault.empty())
          w.fault = fmt::format("the context window of {} is more than the settings can hold", error::quote(model.model));
      } else {
        // The comparison above was made unsigned, before this cast. 200000 passes through
        // unchanged, while 2^63 would have turned negative here.
        w.integer("context_window", static_cast<std::int64_t>(*model.context_window));
      }
    }
    if (model.no_tools) w.boolean("no_tools", true);
  }
}

}  // namespace

Result<std::string> Config::to_toml() const {
  Writer w;
  // Only an estimate to save regrowing: two vaults and one client reserve 4096 + 256 * 3 = 4864
  // bytes, and longer text still fits by growing.
  w.out.reserve(4096 + 256 * (vault.size() + client.size() + connection.size() + link.size()));
  w.out += kHeader;
  // The top-level keys must come before the first table header; after `[reading]` they would be
  // read as part of it.
  w.integer("version", version);
  if (!retired_vaults.empty()) w.strings("retired_vaults", retired_vaults);
  // With no vaults there is no `[[vault]]` table to show the list, so it is spelled out as empty.
  // The two forms can't meet in one text, which TOML would reject.
  if (vault.empty()) w.out += "vault = []\n";

  w.table("[reading]");
  w.boolean("whole_computer", reading.whole_computer);
  w.boolean("owns_vault", reading.owns_vault);
  w.strings("exclusions", reading.exclusions);

  // Default storage settings leave out the whole table. One changed field brings in every field
  // but an unset `drive_id`, so an empty bucket shows as `bucket = ""`.
  if (storage != StorageSettings{}) {
    w.table("[storage]");
    w.string("location", to_string(storage.location));
    w.string("provider", to_string(storage.provider));
    if (storage.drive_id) w.string("drive_id", *storage.drive_id);
    w.string("endpoint", storage.endpoint);
    w.string("region", storage.region);
    w.string("bucket", storage.bucket);
    w.string("addressing", to_string(storage.addressing));
  }
  for (const auto& entry : vault) write_vault(w, entry);
  for (const auto& entry : client) write_client(w, entry);
  if (google) {
    w.table("[google]");
    w.string("client_id", google->client_id);
    w.string("client_secret", google->client_secret);
  }
  for (const auto& entry : connection) write_connection(w, entry);
  for (const auto& entry : link) write_link(w, entry);
  if (ai) write_ai(w, *ai);
  if (spotify) {
    w.table("[spotify]");
    w.string("client_id", spotify->client_id);
  }
  if (slack) {
    w.table("[slack]");
    w.string("client_id", slack->client_id);
    if (slack->client_secret) w.string("client_secret", *slack->client_secret);
  }
  if (telegram) {
    w.table("[telegram]");
    w.integer("api_id", telegram->api_id);
    w.string("api_hash", telegram->api_hash);
  }
  if (whatsapp) {
    w.table("[whatsapp]");
    w.string("folder", whatsapp->folder);
  }
  // Presence counts apart from the value: a set `web` that is off still writes `enabled = false`.
  if (web) {
    w.table("[web]");
    w.boolean("enabled", web->enabled);
  }
  if (!features.empty()) {
    w.table("[features]");
    for (const auto& [name, value] : features) {
      // Feature names are keys from the model too, so they are checked here.
      w.check(name);
      w.string(name, value);
    }
  }
  // Tested after the last write, so a fault from any table drops the whole text.
  if (!w.fault.empty()) return fail(error::Config{w.fault});
  // `w.out` is a member, not a local variable, so without the move the text would be copied.
  return std::move(w.out);
}

}  // namespace pemrik_core::config
