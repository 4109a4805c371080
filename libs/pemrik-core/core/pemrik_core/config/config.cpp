/*
 * Answers questions about the drive's settings (which vault, connection or services a name stands
 * for, whether an entered app id is well formed) and converts parts of them to and from JSON.
 * Writers leave out most optional members that are unset, while storage settings are also read
 * back, strictly, with errors that name what was found. Lookups return pointers into the Config's
 * own vectors, so a result lasts only until that vector changes or the Config goes away. Failures
 * come back as `error::Config` values or path errors rather than exceptions.
 */
#include "pemrik_core/config/config.hpp"

#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <fmt/format.h>
#include <set>

namespace pemrik_core::config {
namespace {

// services_for hands out spans over these arrays; they have static storage, so a span stays valid
// for the whole run.
constexpr std::array<std::string_view, 5> kGoogle = {"gmail", "drive", "calendar", "contacts", "youtube"};
constexpr std::array<std::string_view, 5> kGithub = {"repos", "starred", "issues", "gists", "code"};
constexpr std::array<std::string_view, 4> kSpotify = {"listening", "library", "playlists", "top"};
constexpr std::array<std::string_view, 1> kSlack = {"messages"};
constexpr std::array<std::string_view, 1> kNotion = {"pages"};
constexpr std::array<std::string_view, 3> kTelegram = {"chats", "groups", "channels"};
constexpr std::array<std::string_view, 2> kLinkedin = {"archive", "messages"};
constexpr std::array<std::string_view, 3> kWhatsapp = {"chats", "groups", "background"};


// The build passes the installation's built-in apps (libs/pemrik-core/CMakeLists.txt); a
// build that lost them would quietly ship none.
#if !defined(PEMRIK_DEFAULT_GOOGLE_CLIENT_ID) || !defined(PEMRIK_DEFAULT_GOOGLE_CLIENT_SECRET) || \
    !defined(PEMRIK_DEFAULT_TELEGRAM_API_ID) || !defined(PEMRIK_DEFAULT_TELEGRAM_API_HASH)
#error "the PEMRIK_DEFAULT_* build options don't reach this file"
#endif

}  // namespace

// Code, messages and pages count as live whatever the list says; other parts must be listed in
// `live`, spelled exactly the same.
bool Connection::is_live(std::string_view part) const {
  if (part == "code" || part == "messages" || part == "pages") return true;
  for (const auto& entry : live)
    if (entry == part) return true;
  return false;
}

// Accounts match without regard to ASCII case, so `Me@Mail` and `me@mail` are one account. Both
// connection lookups rely on this.
bool same_account(std::string_view a, std::string_view b) { return unicode::ascii_iequal(a, b); }

// The account goes in as spelled, so keys differ by case even where same_account sees one account.
std::string Connection::key() const { return provider + ":" + account; }

// Builds vault, middle folder and name in turn: a folder link `Docs` in vault `personal` gives
// `/personal/local/Docs`. A browser link uses its browser's name, or `browser` when none is set.
// Each join can refuse its part, and that error is returned unchanged.
Result<VPath> Link::mount_path() const {
  std::string_view middle = "local";
  if (kind == LinkKind::Browser) middle = browser ? std::string_view(*browser) : std::string_view("browser");
  auto place = vpath::join(VPath{}, vault);
  if (!place) return place;
  place = vpath::join(*place, middle);
  if (!place) return place;
  return vpath::join(*place, name);
}

// Counts dot-separated pieces, with `run` holding the digits in the current one. `12.34` ends with
// two pieces and a run of 2 and passes; `.34` fails at the dot, where the run is still 0, and
// `1.2.3` fails with three pieces.
Status SlackApp::validate() const {
  bool good = true;
  std::size_t pieces = 1;
  std::size_t run = 0;
  for (char c : client_id) {
    if (c == '.') {
      if (run == 0) good = false;
      ++pieces;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      ++run;
    } else {
      good = false;
    }
  }
  // The last piece has no dot after it to trigger the check in the loop, so `12.` is caught here
  // by its run of 0.
  if (run == 0 || pieces != 2) good = false;
  // An empty id is a Slack app not entered yet: the Slack sign-in asks for it.
  if (!good && !client_id.empty())
    return fail(error::Config{"the Slack Client ID looks like 1234567890.1234567890, not " + error::quote(client_id)});
  // An absent secret is accepted, but one that is present must be non-empty and free of Unicode
  // white space, not just ASCII spaces.
  if (client_secret) {
    bool word = !client_secret->empty();
    for (char32_t c : unicode::code_points(*client_secret))
      if (unicode::is_white_space(c)) word = false;
    if (!word) return fail(error::Config{"the Slack Client Secret is one word of letters and digits"});
  }
  return {};
}

Status TelegramApp::validate() const {
  if (api_id < 1)
    return fail(error::Config{"the Telegram api_id is a positive number, not " + std::to_string(api_id)});
  bool good = api_hash.size() == 32;
  // The cast matters: isxdigit is undefined for negative values, which a char above 127 can be.
  // Hex digits of either case pass.
  for (char c : api_hash)
    if (!std::isxdigit(static_cast<unsigned char>(c))) good = false;
  if (!good) return fail(error::Config{"the Telegram api_hash is 32 letters and digits (0-9, a-f)"});
  return {};
}

// Starts with one ordinary vault, so new settings already have a place to put things.
Config Config::defaults() {
  Config config;
  config.vault.push_back(VaultDef{.icon = std::nullopt, .description = {}, .id = "personal", .name = "Personal", .isolated = false});
  return config;
}

// Ids are compared exactly, case included; the first match wins and null means there is none.
const VaultDef* Config::vault_for(std::string_view id) const {
  for (const auto& entry : vault)
    if (entry.id == id) return &entry;
  return nullptr;
}

VaultDef* Config::vault_for(std::string_view id) {
  for (auto& entry : vault)
    if (entry.id == id) return &entry;
  return nullptr;
}

// The provider must match exactly, while the account goes through same_account. Adding to or
// erasing from `connection` can leave the returned pointer dangling.
Connection* Config::connection_for_mut(std::string_view provider, std::string_view account) {
  for (auto& entry : connection)
    if (entry.provider == provider && same_account(entry.account, account)) return &entry;
  return nullptr;
}

const Connection* Config::connection_for(std::string_view provider, std::string_view account) const {
  for (const auto& entry : connection)
    if (entry.provider == provider && same_account(entry.account, account)) return &entry;
  return nullptr;
}

// An unknown provider gives nullopt rather than an empty list, so callers can tell it from a known
// one. A new provider needs its array above and a line here.
std::optional<std::span<const std::string_view>> services_for(std::string_view provider) {
  if (provider == "google") return kGoogle;
  if (provider == "github") return kGithub;
  if (provider == "spotify") return kSpotify;
  if (provider == "slack") return kSlack;
  if (provider == "notion") return kNotion;
  if (provider == "telegram") return kTelegram;
  if (provider == "linkedin") return kLinkedin;
  if (provider == "whatsapp") return kWhatsapp;
  return std::nullopt;
}

std::string_view to_string(LinkKind kind) { return kind == LinkKind::Folder ? "folder" : "browser"; }

std::string_view to_string(AiProvider provider) {
  switch (provider) {
    case AiProvider::Anthropic: return "anthropic";
    case AiProvider::ChatGpt: return "chatgpt";
    case AiProvider::Compatible: return "compatible";
    case AiProvider::ClaudeCode: return "claudecode";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "anthropic";
}

// storage_from_json accepts these same words for location, provider and addressing; change both
// together or written settings will no longer read back.
std::string_view to_string(StorageLocation location) { return location == StorageLocation::ThisComputer ? "computer" : "cloud"; }
std::string_view to_string(StorageProvider provider) { return provider == StorageProvider::StandIn ? "stand-in" : "s3"; }
std::string_view to_string(StorageAddressing addressing) {
  return addressing == StorageAddressing::Path ? "path" : "virtual-host";
}

// Keys come out in the order they are set here, as ordered_json keeps insertion order. Unset or
// default members are left out, so a plain vault is just `id` and `name`.
nlohmann::ordered_json to_json(const VaultDef& vault) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (vault.icon) out["icon"] = *vault.icon;
  if (!vault.description.empty()) out["description"] = vault.description;
  out["id"] = vault.id;
  out["name"] = vault.name;
  if (vault.isolated) out["isolated"] = true;
  return out;
}

// `services` is written even when empty, unlike `live`, which is left out then.
nlohmann::ordered_json to_json(const Connection& connection) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["provider"] = connection.provider;
  out["account"] = connection.account;
  out["vault"] = connection.vault;
  out["services"] = connection.services;
  if (connection.since) out["since"] = *connection.since;
  if (connection.last_sync) out["last_sync"] = *connection.last_sync;
  if (!connection.live.empty()) out["live"] = connection.live;
  if (connection.recent_days) out["recent_days"] = *connection.recent_days;
  return out;
}

nlohmann::ordered_json to_json(const Link& link) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = to_string(link.kind);
  out["vault"] = link.vault;
  out["name"] = link.name;
  if (!link.path.empty()) out["path"] = link.path;
  if (link.browser) out["browser"] = *link.browser;
  return out;
}

// Only `drive_id` is optional; the other members are written even when their text is empty.
nlohmann::ordered_json to_json(const StorageSettings& storage) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["location"] = to_string(storage.location);
  out["provider"] = to_string(storage.provider);
  if (storage.drive_id) out["drive_id"] = *storage.drive_id;
  out["endpoint"] = storage.endpoint;
  out["region"] = storage.region;
  out["bucket"] = storage.bucket;
  out["addressing"] = to_string(storage.addressing);
  return out;
}

namespace {
// Starting from an explicit array makes an empty vector `[]` instead of `null`. The indent of -1
// keeps the text on one line, and the replace handler turns invalid UTF-8 into U+FFFD where the
// default would throw.
template <typename T> std::string compact_array(const std::vector<T>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Names the value found for an "invalid type" message, with the value itself for scalars: 5 reads
// as integer `5`. Objects fall to the default, `map`.
std::string json_found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return "string " + error::quote(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

// Returns the unexpected side alone, which converts to a Status or a Result of any type, so
// helpers and lambdas share it.
std::unexpected<Error> json_error(std::string message) { return fail(error::Config{std::move(message)}); }

// `first` must be the word of the enumerator with value 0 and `second` that of value 1, because
// the result is built from the number. Swapping the words at a call would silently swap the
// meanings.
template <typename E>
Result<E> json_enum(const nlohmann::json& value, std::string_view first, std::string_view second) {
  if (!value.is_string()) return json_error("invalid type: " + json_found(value) + ", expected a string");
  const auto& word = value.get_ref<const std::string&>();
  if (word == first) return E{0};
  if (word == second) return E{1};
  return json_error(fmt::format("unknown variant `{}`, expected `{}` or `{}`", word, first, second));
}
}  // namespace

std::string vaults_json(const std::vector<VaultDef>& vaults) { return compact_array(vaults); }
std::string connections_json(const std::vector<Connection>& connections) { return compact_array(connections); }

// Absent members keep the defaults of StorageSettings and unknown ones are ignored. Faults are
// reported in a fixed order: syntax, outer type, a repeated member, then the members themselves.
// Since nlohmann::json sorts its keys, a bad `addressing` is reported before a bad `bucket`,
// whatever their order in the text.
Result<StorageSettings> storage_from_json(std::string_view json_text) {
  // A member given twice is refused, which the parsed value can no longer show: watch the
  // member names of the outer object while parsing.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  nlohmann::json value;
  try {
    // Depth 1 is a key of the outer object, so repeats inside nested objects don't count.
    // Returning true keeps each parsed element; false would drop it from the result.
    value = nlohmann::json::parse(json_text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!seen.insert(key).second && !duplicate) duplicate = key;
      }
      return true;
    });
  } catch (const nlohmann::json::exception& e) {
    return json_error(e.what());
  }
  if (!value.is_object()) return json_error("invalid type: " + json_found(value) + ", expected struct StorageSettings");
  // Without this, `{"bucket":"a","bucket":"b"}` would pass as a single `bucket`. Repeated unknown
  // members are refused as well.
  if (duplicate) return json_error("duplicate field `" + *duplicate + "`");
  StorageSettings storage;
  for (const auto& [key, member] : value.items()) {
    // Writes to `into` only after the type check, so a refused member leaves it as it was.
    auto text = [&](std::string& into) -> Status {
      if (!member.is_string()) return json_error("invalid type: " + json_found(member) + ", expected a string");
      into = member.get<std::string>();
      return {};
    };
    // Stays successful for enum, null and unknown members; only the text branches set it, and the
    // check at the end of the loop body covers them all.
    Status status;
    if (key == "location") {
      // json_enum refuses `mac`, so its error must be replaced before `parsed` is checked.
      auto parsed = json_enum<StorageLocation>(member, "computer", "cloud");
      // "mac" is the earlier word for this computer.
      if (member == "mac") parsed = StorageLocation::ThisComputer;
      if (!parsed) return std::unexpected(parsed.error());
      storage.location = *parsed;
    } else if (key == "provider") {
      auto parsed = json_enum<StorageProvider>(member, "stand-in", "s3");
      if (!parsed) return std::unexpected(parsed.error());
      storage.provider = *parsed;
    } else if (key == "addressing") {
      auto parsed = json_enum<StorageAddressing>(member, "path", "virtual-host");
      if (!parsed) return std::unexpected(parsed.error());
      storage.addressing = *parsed;
    } else if (key == "drive_id") {
      // Null means no drive id, the same as leaving the member out. It is the only known member
      // that accepts null.
      if (member.is_null()) {
        storage.drive_id.reset();
      } else {
        std::string id;
        status = text(id);
        storage.drive_id = std::move(id);
      }
    } else if (key == "endpoint") {
      status = text(storage.endpoint);
    } else if (key == "region") {
      status = text(storage.region);
    } else if (key == "bucket") {
      status = text(storage.bucket);
    }
    if (!status) return std::unexpected(status.error());
  }
  return storage;
}

// A build given an empty client id has no built-in Google app, and the caller gets nullopt instead
// of a half-filled one.
std::optional<GoogleApp> built_in_google_app() {
  GoogleApp app{PEMRIK_DEFAULT_GOOGLE_CLIENT_ID, PEMRIK_DEFAULT_GOOGLE_CLIENT_SECRET};
  if (app.client_id.empty()) return std::nullopt;
  return app;
}

// Both the id and the hash are needed; 0 or an empty hash means the build has no app.
std::optional<TelegramApp> built_in_telegram_app() {
  TelegramApp app{PEMRIK_DEFAULT_TELEGRAM_API_ID, PEMRIK_DEFAULT_TELEGRAM_API_HASH};
  if (app.api_id == 0 || app.api_hash.empty()) return std::nullopt;
  return app;
}

// Built once, on the first call, and shared by reference; callers that want to change the list
// must copy it.
const std::vector<std::string>& default_exclusions() {
  static const std::vector<std::string> patterns = {
      "Trash", "$RECYCLE.BIN", "node_modules", "target", "build", "dist", "cache", "caches",
      "__pycache__", "venv", "*.vmdk", "*.vdi", "*.vhd", "*.vhdx", "*.img", "*.ova", "*.ovf",
      "*.qcow2", "*.iso", "*.dmg", "*.encrypted", "*.kdbx", "*.1pux", "*.p12", "*.pfx", "*.pem"};
  return patterns;
}

// Every member is written, an empty exclusion list too, so it stays distinct from an absent one.
nlohmann::ordered_json to_json(const ReadingSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["whole_computer"] = settings.whole_computer;
  out["owns_vault"] = settings.owns_vault;
  out["exclusions"] = settings.exclusions;
  return out;
}

}  // namespace pemrik_core::config
