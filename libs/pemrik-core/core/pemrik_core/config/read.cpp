// Reading `config.toml` into the model: toml++ parses the document, and the small mapping
// layer below turns its values into the records, with one sentence for each fault (missing
// field, wrong type, duplicate, value out of range, unknown word).
#include "pemrik_core/config/config.hpp"
#include "pemrik_core/config/toml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pemrik_core::config {
namespace {

using Failure = std::unexpected<Error>;

// Propagates a failure of `expr`, else moves its value into `target`.
#define PEMRIK_READ(target, expr)                                   \
  do {                                                              \
    auto read_result_ = (expr);                                     \
    if (!read_result_) return std::unexpected(read_result_.error()); \
    target = std::move(*read_result_);                              \
  } while (0)
// The counterpart of PEMRIK_READ for a result whose value isn't needed, such as the Status from
// validate(). It evaluates `expr` once and returns its error from the enclosing function. The
// do/while (0) makes each macro a single statement, so a use followed by `;` can stand as a branch
// of an if/else chain.
#define PEMRIK_CHECK(expr)                                          \
  do {                                                              \
    auto check_result_ = (expr);                                    \
    if (!check_result_) return std::unexpected(check_result_.error()); \
  } while (0)

std::string position(const toml::source_region& region) {
  if (region.begin.line == 0) return {};
  return fmt::format(" at line {}, column {}", region.begin.line, region.begin.column);
}

// Every fault of the mapping layer is built here. The result is an unexpected value, so it
// converts to a failed Result<T> whatever T the caller returns. A null `where` gives the sentence
// without a position.
Failure failure(std::string message, const toml::node* where) {
  if (where) message += position(where->source());
  return fail(error::Config{std::move(message)});
}

// Describes what the file holds, value included for scalars, as the first half of a wrong-type
// sentence. The default branch stands for the date, time and date-time node types.
std::string found(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string " + error::quote(node.as_string()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point: return fmt::format("floating point `{}`", node.as_floating_point()->get());
    case toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    default: return "datetime";
  }
}

// Joins both halves: `name = 5` where text is wanted gives "invalid type: integer `5`, expected a
// string", followed by the position of the value.
Failure wrong_type(const toml::node& node, std::string_view expected) {
  return failure(fmt::format("invalid type: {}, expected {}", found(node), expected), &node);
}

// An absent field has no position of its own, so the sentence points at the table that should hold
// it.
Failure missing(std::string_view field, const toml::node* table) {
  return failure(fmt::format("missing field `{}`", field), table);
}

// A table's keys in the order they appear in the file, so the first fault in the text is the
// one reported.
std::vector<std::pair<std::string_view, const toml::node*>> in_order(const toml::table& table) {
  // The pairs borrow their keys and nodes from `table`, so they may be used only while the parsed
  // document is alive.
  std::vector<std::pair<std::string_view, const toml::node*>> items;
  items.reserve(table.size());
  for (auto&& [key, value] : table) items.emplace_back(key.str(), &value);
  // toml++ keeps a table sorted by key, so plain iteration would visit `account` before `vault`
  // even where the file has them the other way round. Sorting by the value's line, then column,
  // restores the order of the text. Entries with equal positions keep key order.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto& x = a.second->source().begin;
    const auto& y = b.second->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return items;
}

// No conversion takes place: as_string() is null for other node types, so `5` or `true` is a wrong
// type and isn't turned into text. The value is copied out, so the record doesn't depend on the
// parsed document.
Result<std::string> read_string(const toml::node& node) {
  if (const auto* value = node.as_string()) return value->get();
  return wrong_type(node, "a string");
}

// Only a TOML boolean will do; the integer 1 and the string "true" are both wrong types.
Result<bool> read_bool(const toml::node& node) {
  if (const auto* value = node.as_boolean()) return value->get();
  return wrong_type(node, "a boolean");
}

// TOML integers arrive as signed 64-bit values and are narrowed to Int only after a range check.
// `type_name` is the expected type quoted in both the wrong-type and the out-of-range sentence, so
// it should match Int, as "u32" does for std::uint32_t.
template <typename Int>
Result<Int> read_integer(const toml::node& node, std::string_view type_name) {
  const auto* value = node.as_integer();
  if (!value) return wrong_type(node, type_name);
  const std::int64_t number = value->get();
  // For a signed Int both limits widen to 64 bits, so i32 takes 2147483647 and refuses 2147483648.
  // For an unsigned Int the sign is tested first, because -1 cast to std::uint64_t would become a
  // huge positive number; u32 then takes 4294967295 and refuses 4294967296. For u64 the sign is
  // the only real limit.
  const bool fits = std::is_signed_v<Int>
                        ? number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                              number <= static_cast<std::int64_t>(std::numeric_limits<Int>::max())
                        : number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<Int>::max();
  if (!fits) return failure(fmt::format("invalid value: integer `{}`, expected {}", number, type_name), &node);
  // Lossless, because the value was just shown to lie in Int's range.
  return static_cast<Int>(number);
}

// One element that isn't a string fails the whole list, with that element's own position in the
// sentence. Order and repeated entries are kept, and an empty array gives an empty list.
Result<std::vector<std::string>> read_strings(const toml::node& node) {
  const auto* array = node.as_array();
  if (!array) return wrong_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    std::string text;
    PEMRIK_READ(text, read_string(element));
    out.push_back(std::move(text));
  }
  return out;
}

// Unlike the records, this table has free keys: each one is kept, and only the type of its value
// is checked.
Result<std::map<std::string, std::string>> read_string_map(const toml::node& node) {
  const auto* table = node.as_table();
  if (!table) return wrong_type(node, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : in_order(*table)) {
    std::string text;
    PEMRIK_READ(text, read_string(*value));
    // A parsed table holds each key once, so emplace can't meet an entry that is already there.
    out.emplace(std::string(key), std::move(text));
  }
  return out;
}

// An enumeration written as one of its words, exactly.
template <typename E, std::size_t N>
Result<E> read_word(const toml::node& node, const std::array<std::string_view, N>& words) {
  // The position of the word in `words` becomes the enumerator's value: "browser" is at index 1 of
  // kLinkKinds, so it reads as static_cast<LinkKind>(1). The comparison is case-sensitive, so
  // "Browser" is an unknown variant.
  const auto* value = node.as_string();
  if (!value) return wrong_type(node, "a string");
  const std::string& word = value->get();
  for (std::size_t i = 0; i < N; ++i)
    if (word == words[i]) return static_cast<E>(i);
  std::string expected;
  // Two words read as "`path` or `virtual-host`"; any other count reads as "one of `anthropic`,
  // `chatgpt`, ...".
  if constexpr (N == 2) {
    expected = fmt::format("`{}` or `{}`", words[0], words[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", words[i]);
  }
  return failure(fmt::format("unknown variant `{}`, expected {}", word, expected), &node);
}

// In this table and the four below, the order of the words must follow the values of the
// enumeration each is read into, since read_word casts the index. A word inserted in the middle
// would silently change the meaning of those after it.
constexpr std::array<std::string_view, 2> kLinkKinds = {"folder", "browser"};
constexpr std::array<std::string_view, 4> kAiProviders = {"anthropic", "chatgpt", "compatible", "claudecode"};
constexpr std::array<std::string_view, 2> kLocations = {"computer", "cloud"};
constexpr std::array<std::string_view, 2> kStorageProviders = {"stand-in", "s3"};
constexpr std::array<std::string_view, 2> kAddressings = {"path", "virtual-host"};

// The pointer refers into the parsed document and isn't owned by the caller. `record` is used only
// in the sentence for a node that isn't a table.
Result<const toml::table*> read_table(const toml::node& node, std::string_view record) {
  if (const auto* table = node.as_table()) return table;
  return wrong_type(node, record);
}

// Each element of an array of tables, read by `each`.
template <typename T, typename Each>
Result<std::vector<T>> read_entries(const toml::node& node, std::string_view record, Each each) {
  // Repeated `[[vault]]` headers parse to an array of tables, which is what this expects. A single
  // `[vault]` header parses to a table and fails with "invalid type: map, expected a sequence".
  const auto* array = node.as_array();
  if (!array) return wrong_type(node, "a sequence");
  std::vector<T> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    const toml::table* table = nullptr;
    PEMRIK_READ(table, read_table(element, record));
    // T must be default-constructible, because `each` returns its record by value and the macro
    // moves it into a variable that already exists. The first element that fails ends the whole
    // read, so no partial list gets out.
    T entry;
    PEMRIK_READ(entry, each(*table));
    out.push_back(std::move(entry));
  }
  return out;
}

// The pattern shared by the record readers below: start from the record's defaults, overwrite a
// field for each known key, and let unknown keys fall through the chain unreported. No key is
// required here, so an empty table gives the defaults.
Result<ReadingSettings> read_reading(const toml::table& table) {
  ReadingSettings settings;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "whole_computer") PEMRIK_READ(settings.whole_computer, read_bool(*value));
    else if (key == "owns_vault") PEMRIK_READ(settings.owns_vault, read_bool(*value));
    else if (key == "exclusions") PEMRIK_READ(settings.exclusions, read_strings(*value));
  }
  return settings;
}

Result<StorageSettings> read_storage(const toml::table& table) {
  StorageSettings storage;
  // The test for the older word has to come before the general `location` branch, since read_word
  // knows only the words in kLocations and would refuse it. A location that isn't a string doesn't
  // match the first test and goes on to read_word, which reports its type.
  for (const auto& [key, value] : in_order(table)) {
    // "mac" is what earlier settings files wrote for this computer.
    if (key == "location" && value->value_or(std::string_view{}) == "mac") storage.location = StorageLocation::ThisComputer;
    else if (key == "location") PEMRIK_READ(storage.location, read_word<StorageLocation>(*value, kLocations));
    else if (key == "provider") PEMRIK_READ(storage.provider, read_word<StorageProvider>(*value, kStorageProviders));
    else if (key == "drive_id") PEMRIK_READ(storage.drive_id, read_string(*value));
    else if (key == "endpoint") PEMRIK_READ(storage.endpoint, read_string(*value));
    else if (key == "region") PEMRIK_READ(storage.region, read_string(*value));
    else if (key == "bucket") PEMRIK_READ(storage.bucket, read_string(*value));
    else if (key == "addressing") PEMRIK_READ(storage.addressing, read_word<StorageAddressing>(*value, kAddressings));
  }
  return storage;
}

Result<VaultDef> read_vault(const toml::table& table) {
  VaultDef vault;
  // Presence is tracked apart from the values, so a field given as an empty text counts as present
  // here; whether an id is acceptable is decided later by Config::validate(). A flag is set only
  // after its read succeeded, because PEMRIK_READ returns on failure.
  bool has_id = false, has_name = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "icon") PEMRIK_READ(vault.icon, read_string(*value));
    else if (key == "description") PEMRIK_READ(vault.description, read_string(*value));
    else if (key == "id") { PEMRIK_READ(vault.id, read_string(*value)); has_id = true; }
    else if (key == "name") { PEMRIK_READ(vault.name, read_string(*value)); has_name = true; }
    else if (key == "isolated") PEMRIK_READ(vault.isolated, read_bool(*value));
  }
  // Required fields are checked after the loop, so a wrong type anywhere in the table is reported
  // ahead of a missing field. With both absent, `id` is the one named.
  if (!has_id) return missing("id", &table);
  if (!has_name) return missing("name", &table);
  return vault;
}

// Only types and the two required fields are settled here. That paths parse, that notes and write
// entries lie in a vault that exists, and that the fingerprint has the right form is left to
// check_clients, which needs the whole Config.
Result<ClientDef> read_client(const toml::table& table) {
  ClientDef client;
  bool has_id = false, has_name = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "revoked_allow") PEMRIK_READ(client.revoked_allow, read_strings(*value));
    else if (key == "revoked_deny") PEMRIK_READ(client.revoked_deny, read_strings(*value));
    else if (key == "revoked_notes") PEMRIK_READ(client.revoked_notes, read_string(*value));
    else if (key == "revoked_write") PEMRIK_READ(client.revoked_write, read_strings(*value));
    else if (key == "id") { PEMRIK_READ(client.id, read_string(*value)); has_id = true; }
    else if (key == "name") { PEMRIK_READ(client.name, read_string(*value)); has_name = true; }
    else if (key == "allow") PEMRIK_READ(client.allow, read_strings(*value));
    else if (key == "deny") PEMRIK_READ(client.deny, read_strings(*value));
    else if (key == "notes") PEMRIK_READ(client.notes, read_string(*value));
    else if (key == "write") PEMRIK_READ(client.write, read_strings(*value));
    else if (key == "key_sha256") PEMRIK_READ(client.key_sha256, read_string(*value));
  }
  if (!has_id) return missing("id", &table);
  if (!has_name) return missing("name", &table);
  return client;
}

Result<Connection> read_connection(const toml::table& table) {
  Connection connection;
  // `has` runs parallel to `required` below: slot i records that required[i] was read. A new
  // required field needs a larger size in both arrays, the same index in both, and a higher loop
  // bound.
  bool has[4] = {};
  for (const auto& [key, value] : in_order(table)) {
    if (key == "provider") { PEMRIK_READ(connection.provider, read_string(*value)); has[0] = true; }
    else if (key == "account") { PEMRIK_READ(connection.account, read_string(*value)); has[1] = true; }
    else if (key == "vault") { PEMRIK_READ(connection.vault, read_string(*value)); has[2] = true; }
    else if (key == "services") { PEMRIK_READ(connection.services, read_strings(*value)); has[3] = true; }
    else if (key == "since") PEMRIK_READ(connection.since, read_string(*value));
    else if (key == "last_sync") PEMRIK_READ(connection.last_sync, read_string(*value));
    else if (key == "live") PEMRIK_READ(connection.live, read_strings(*value));
    else if (key == "recent_days") PEMRIK_READ(connection.recent_days, read_integer<std::uint32_t>(*value, "u32"));
  }
  constexpr std::string_view required[4] = {"provider", "account", "vault", "services"};
  // The first gap in the order of `required` is reported: with `account` and `services` both
  // absent, the sentence names `account`.
  for (int i = 0; i < 4; ++i)
    if (!has[i]) return missing(required[i], &table);
  return connection;
}

// `path` and `browser` are optional at this stage because which one is needed depends on `kind`,
// and the keys may come in any order. check_links settles it once the record is complete.
Result<Link> read_link(const toml::table& table) {
  Link link;
  bool has[3] = {};
  for (const auto& [key, value] : in_order(table)) {
    if (key == "kind") { PEMRIK_READ(link.kind, read_word<LinkKind>(*value, kLinkKinds)); has[0] = true; }
    else if (key == "vault") { PEMRIK_READ(link.vault, read_string(*value)); has[1] = true; }
    else if (key == "name") { PEMRIK_READ(link.name, read_string(*value)); has[2] = true; }
    else if (key == "path") PEMRIK_READ(link.path, read_string(*value));
    else if (key == "browser") PEMRIK_READ(link.browser, read_string(*value));
  }
  // The same order as the slots of `has`; the first one absent is named.
  constexpr std::string_view required[3] = {"kind", "vault", "name"};
  for (int i = 0; i < 3; ++i)
    if (!has[i]) return missing(required[i], &table);
  return link;
}

// Both values are required once the table is present, while leaving out the whole table isn't a
// fault: read_document then doesn't call this reader.
Result<GoogleApp> read_google(const toml::table& table) {
  GoogleApp app;
  bool has_id = false, has_secret = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "client_id") { PEMRIK_READ(app.client_id, read_string(*value)); has_id = true; }
    else if (key == "client_secret") { PEMRIK_READ(app.client_secret, read_string(*value)); has_secret = true; }
  }
  if (!has_id) return missing("client_id", &table);
  if (!has_secret) return missing("client_secret", &table);
  return app;
}

Result<SpotifyApp> read_spotify(const toml::table& table) {
  SpotifyApp app;
  bool has_id = false;
  for (const auto& [key, value] : in_order(table))
    if (key == "client_id") { PEMRIK_READ(app.client_id, read_string(*value)); has_id = true; }
  if (!has_id) return missing("client_id", &table);
  return app;
}

// Only `client_id` is required here, unlike in read_google, where the secret is needed too.
// Config::validate() calls the record's own validate() afterwards.
Result<SlackApp> read_slack(const toml::table& table) {
  SlackApp app;
  bool has_id = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "client_id") { PEMRIK_READ(app.client_id, read_string(*value)); has_id = true; }
    else if (key == "client_secret") PEMRIK_READ(app.client_secret, read_string(*value));
  }
  if (!has_id) return missing("client_id", &table);
  return app;
}

// `api_id` must be written as a TOML integer within the i32 range; a quoted number is a wrong
// type.
Result<TelegramApp> read_telegram(const toml::table& table) {
  TelegramApp app;
  bool has_id = false, has_hash = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "api_id") { PEMRIK_READ(app.api_id, read_integer<std::int32_t>(*value, "i32")); has_id = true; }
    else if (key == "api_hash") { PEMRIK_READ(app.api_hash, read_string(*value)); has_hash = true; }
  }
  if (!has_id) return missing("api_id", &table);
  if (!has_hash) return missing("api_hash", &table);
  return app;
}

// `endpoint` and `model` are required for each entry. A negative `context_window` is refused by
// the u64 range check and doesn't wrap round to a large size.
Result<CustomModel> read_custom_model(const toml::table& table) {
  CustomModel model;
  bool has_endpoint = false, has_model = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "endpoint") { PEMRIK_READ(model.endpoint, read_string(*value)); has_endpoint = true; }
    else if (key == "model") { PEMRIK_READ(model.model, read_string(*value)); has_model = true; }
    else if (key == "name") PEMRIK_READ(model.name, read_string(*value));
    else if (key == "context_window") PEMRIK_READ(model.context_window, read_integer<std::uint64_t>(*value, "u64"));
    else if (key == "no_tools") PEMRIK_READ(model.no_tools, read_bool(*value));
  }
  if (!has_endpoint) return missing("endpoint", &table);
  if (!has_model) return missing("model", &table);
  return model;
}

// `model` is required whichever provider is chosen: a table holding just `provider = "chatgpt"`
// fails with "missing field `model`". A fault inside `custom_models` keeps the position of the
// entry or value that caused it.
Result<AiSettings> read_ai(const toml::table& table) {
  AiSettings ai;
  bool has_model = false;
  for (const auto& [key, value] : in_order(table)) {
    if (key == "model") { PEMRIK_READ(ai.model, read_string(*value)); has_model = true; }
    else if (key == "provider") PEMRIK_READ(ai.provider, read_word<AiProvider>(*value, kAiProviders));
    else if (key == "chatgpt_model") PEMRIK_READ(ai.chatgpt_model, read_string(*value));
    else if (key == "chatgpt_model_name") PEMRIK_READ(ai.chatgpt_model_name, read_string(*value));
    else if (key == "catalog_url") PEMRIK_READ(ai.catalog_url, read_string(*value));
    else if (key == "compatible_model") PEMRIK_READ(ai.compatible_model, read_string(*value));
    else if (key == "claude_code_model") PEMRIK_READ(ai.claude_code_model, read_string(*value));
    else if (key == "endpoints") PEMRIK_READ(ai.endpoints, read_string_map(*value));
    else if (key == "custom_models")
      PEMRIK_READ(ai.custom_models, read_entries<CustomModel>(*value, "struct CustomModel", read_custom_model));
  }
  if (!has_model) return missing("model", &table);
  return ai;
}

Result<WebSettings> read_web(const toml::table& table) {
  WebSettings web;
  for (const auto& [key, value] : in_order(table))
    if (key == "enabled") PEMRIK_READ(web.enabled, read_bool(*value));
  return web;
}

Result<WhatsAppSettings> read_whatsapp(const toml::table& table) {
  WhatsAppSettings whatsapp;
  for (const auto& [key, value] : in_order(table))
    if (key == "folder") PEMRIK_READ(whatsapp.folder, read_string(*value));
  return whatsapp;
}

// An optional table read by `each`, named `record` when it is not a table.
template <typename T, typename Each>
Result<T> read_record(const toml::node& node, std::string_view record, Each each) {
  // `each` runs only once the node is known to be a table, so the record readers can take a
  // reference and needn't test for null. Their errors pass through unchanged.
  const toml::table* table = nullptr;
  PEMRIK_READ(table, read_table(node, record));
  return each(*table);
}

// Maps the top level, where each section goes to its own reader and an absent section leaves the
// member as Config initialises it. Sections are visited in file order and the first fault ends the
// read. Whether the version number is a supported one isn't asked here but in Config::validate().
Result<Config> read_document(const toml::table& root) {
  Config config;
  bool has_version = false;
  for (const auto& [key, value] : in_order(root)) {
    const toml::node& node = *value;
    if (key == "version") { PEMRIK_READ(config.version, read_integer<std::uint32_t>(node, "u32")); has_version = true; }
    else if (key == "reading") PEMRIK_READ(config.reading, read_record<ReadingSettings>(node, "struct Settings", read_reading));
    else if (key == "storage") PEMRIK_READ(config.storage, read_record<StorageSettings>(node, "struct StorageSettings", read_storage));
    else if (key == "retired_vaults") PEMRIK_READ(config.retired_vaults, read_strings(node));
    else if (key == "vault") PEMRIK_READ(config.vault, read_entries<VaultDef>(node, "struct VaultDef", read_vault));
    else if (key == "client") PEMRIK_READ(config.client, read_entries<ClientDef>(node, "struct ClientDef", read_client));
    else if (key == "google") PEMRIK_READ(config.google, read_record<GoogleApp>(node, "struct GoogleApp", read_google));
    else if (key == "connection") PEMRIK_READ(config.connection, read_entries<Connection>(node, "struct Connection", read_connection));
    else if (key == "link") PEMRIK_READ(config.link, read_entries<Link>(node, "struct Link", read_link));
    else if (key == "ai") PEMRIK_READ(config.ai, read_record<AiSettings>(node, "struct AiSettings", read_ai));
    else if (key == "spotify") PEMRIK_READ(config.spotify, read_record<SpotifyApp>(node, "struct SpotifyApp", read_spotify));
    else if (key == "slack") PEMRIK_READ(config.slack, read_record<SlackApp>(node, "struct SlackApp", read_slack));
    else if (key == "telegram") PEMRIK_READ(config.telegram, read_record<TelegramApp>(node, "struct TelegramApp", read_telegram));
    else if (key == "web") PEMRIK_READ(config.web, read_record<WebSettings>(node, "struct WebSettings", read_web));
    else if (key == "whatsapp") PEMRIK_READ(config.whatsapp, read_record<WhatsAppSettings>(node, "struct WhatsAppSettings", read_whatsapp));
    else if (key == "features") PEMRIK_READ(config.features, read_string_map(node));
  }
  // Null leaves the position off, since the field is absent from the document as a whole.
  if (!has_version) return missing("version", nullptr);
  return config;
}

// toml++ refuses a key given twice as a redefinition; the settings call that a duplicate field.
std::string syntax_message(const toml::parse_error& error) {
  std::string_view description = error.description();
  const std::string where = position(error.source());
  constexpr std::string_view kRedefine = "cannot redefine existing ";
  // The key is taken from between the quotes that end the description. For "cannot redefine
  // existing string 'name'" the size is 38 and `open` is 32, so the piece starts at 33 and is 38 -
  // 32 - 2 = 4 long: "name". Requiring a size above open + 1 keeps a lone final quote from being
  // both ends, which would make that length wrap. Text of another shape falls through to toml++'s
  // own wording.
  if (const auto at = description.find(kRedefine); at != std::string_view::npos) {
    const auto open = description.find('\'', at);
    if (open != std::string_view::npos && description.size() > open + 1 && description.back() == '\'')
      return fmt::format("duplicate field `{}`{}", description.substr(open + 1, description.size() - open - 2), where);
  }
  return std::string(description) + where;
}

}  // namespace

// Three stages, each run only if the one before succeeded: syntax by toml++, shape by
// read_document, then the rules between tables by validate(). A caller therefore gets either a
// Config that passed them all or the first error.
Result<Config> Config::parse(std::string_view text) {
  toml::table root;
  // toml++ reports bad syntax by throwing, and this is where exceptions turn into a Result.
  // parse_error derives from std::exception, so its handler must come first or the position and
  // the duplicate-field wording would be lost.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return fail(error::Config{syntax_message(error)});
  } catch (const std::exception& error) {
    return fail(error::Config{error.what()});
  }
  // The readers copy their strings out of the nodes, so the Config stays valid after `root` is
  // destroyed at the end of this function.
  auto config = read_document(root);
  if (!config) return config;
  PEMRIK_CHECK(config->validate());
  return config;
}

}  // namespace pemrik_core::config
