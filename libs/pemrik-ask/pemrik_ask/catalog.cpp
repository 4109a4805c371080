/*
 * Builds, reads and checks the list of models a user can choose from, and asks services which
 * models they offer. `models` uses the list at the configured address if it can be fetched, read
 * by `parse_models` and accepted by `valid_models`; otherwise it returns the built-in rows, so its
 * caller sees no error. `service_models` and `local_models` both go through `validate_url` and
 * `models_address` to query a service's own listing, the first reporting failures in words for the
 * user, the second just returning none. An entry names its service by a short `endpoint` key that
 * `endpoint_url` turns into an address, and `readiness` judges an entry from facts its caller has
 * gathered.
 */
#include "pemrik_ask/catalog.hpp"

#include "pemrik_ask/address.hpp"
#include "pemrik_ask/service_json.hpp"
#include "pemrik_ask/wire.hpp"

#include "pemrik_core/json_text.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace pemrik_ask::catalog {
namespace {

using json = nlohmann::json;

// Above this, `valid_models` refuses a whole catalogue, while `custom_model` falls back to its
// default window.
constexpr std::uint64_t kMaxContextWindow = 100'000'000;
constexpr std::uint64_t kCustomContextWindow = 32000;

// The OpenAI-style services known by name.
struct Service {
  std::string_view key;
  std::string_view base;
};
constexpr Service kServices[] = {
    {"openrouter", "https://openrouter.ai/api/v1"},
    {"openai", "https://api.openai.com/v1"},
    {"groq", "https://api.groq.com/openai/v1"},
    {"gemini", "https://generativelanguage.googleapis.com/v1beta/openai"},
    {"lmstudio", "http://127.0.0.1:1234/v1"},
    {"ollama", "http://127.0.0.1:11434/v1"},
};

// The names in these four tables stand in the order of their enumerators, because `from_text` and
// `text` cast between position and value. Adding or moving a name without the same change in the
// enum would silently relabel values.
constexpr std::string_view kFamilies[] = {"open", "premium", "custom"};
constexpr std::string_view kTiers[] = {"included", "low_cost", "premium", "own_key"};
constexpr std::string_view kProviders[] = {"anthropic", "chatgpt", "compatible", "claudecode"};
constexpr std::string_view kReadiness[] = {"ready", "needs key", "needs sign-in", "not running", "set up"};

// Matches the exact text, case included, and turns its position into the enumerator. The table
// matters: "premium" is position 1 among the families but 2 among the tiers.
template <typename Enum, std::size_t N>
std::optional<Enum> from_text(const std::string_view (&names)[N], const json& value) {
  if (!value.is_string()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (value.get_ref<const std::string&>() == names[i]) return static_cast<Enum>(i);
  return std::nullopt;
}

struct ClaudeCodeRow {
  std::string_view alias;
  std::string_view name;
};
constexpr ClaudeCodeRow kClaudeCode[] = {{"default", "Claude (your plan's default)"},
                                        {"fable", "Claude Fable"},
                                        {"opus", "Claude Opus"},
                                        {"sonnet", "Claude Sonnet"},
                                        {"haiku", "Claude Haiku"}};


struct ServiceRow {
  // Becomes the entry's `endpoint`, so it has to match a key in `kServices`, or `endpoint_url`
  // finds no address unless the caller's own map has one.
  std::string_view key;
  std::string_view model;
  std::string_view name;
  std::string_view maker;
  std::uint64_t context_window;
  // When false, `Asker::reply_scoped` leaves the drive note out of the prompt; the two such rows
  // say so in `strengths`.
  bool tools;
  Family family;
  std::string_view strengths;
};
constexpr ServiceRow kServiceModels[] = {
    {"gemini", "gemini-2.5-flash", "Gemini 2.5 Flash", "Google", 1048576, true, Family::Premium,
     "Fast answers over long documents"},
    {"openrouter", "qwen/qwen3-32b", "Qwen3 32B", "Alibaba", 40960, true, Family::Open, "Everyday answers and reasoning"},
    {"openrouter", "meta-llama/llama-3.3-70b-instruct", "Llama 3.3 70B", "Meta", 131072, true, Family::Open,
     "Balanced general answers"},
    {"openrouter", "mistralai/mistral-small-3.2-24b-instruct", "Mistral Small 3.2", "Mistral AI", 128000, true,
     Family::Open, "Strong at documents"},
    {"openrouter", "google/gemma-3-27b-it", "Gemma 3 27B", "Google", 131072, false, Family::Open,
     "Writing and general answers \u00b7 no drive search"},
    {"groq", "llama-3.3-70b-versatile", "Llama 3.3 70B", "Meta", 131072, true, Family::Open, "Fast general answers"},
    {"ollama", "qwen3:8b", "Qwen3 8B", "Alibaba", 4096, true, Family::Open, "Everyday answers on this computer"},
    {"ollama", "llama3.1:8b", "Llama 3.1 8B", "Meta", 4096, true, Family::Open, "General answers on this computer"},
    {"ollama", "mistral:7b", "Mistral 7B", "Mistral AI", 4096, true, Family::Open,
     "Compact document assistant on this computer"},
    {"ollama", "gemma3:4b", "Gemma 3 4B", "Google", 4096, false, Family::Open,
     "Quick writing on this computer \u00b7 no drive search"},
};

// Throws for a missing or non-text field, which `parse_models` catches. The reference points into
// `object` and is good only as long as that lives.
const std::string& required_text(const json& object, const char* key) {
  auto at = object.find(key);
  if (at == object.end() || !at->is_string()) throw std::invalid_argument(key);
  return at->get_ref<const std::string&>();
}

// Reads one catalogue record and throws on the first field that is missing or of the wrong type.
// Only "endpoint" may be absent or null; fields it doesn't know are ignored.
ModelInfo read_model(const json& object) {
  if (!object.is_object()) throw std::invalid_argument("record");
  ModelInfo model;
  model.id = required_text(object, "id");
  model.name = required_text(object, "name");
  model.maker = required_text(object, "maker");
  const auto field = [&](const char* key) -> const json& {
    auto at = object.find(key);
    if (at == object.end()) throw std::invalid_argument(key);
    return *at;
  };
  const auto family = from_text<Family>(kFamilies, field("family"));
  const auto tier = from_text<Tier>(kTiers, field("tier"));
  const auto provider = from_text<Provider>(kProviders, field("provider"));
  if (!family || !tier || !provider) throw std::invalid_argument("enumeration");
  model.family = *family;
  model.tier = *tier;
  model.provider = *provider;
  model.provider_model = required_text(object, "provider_model");
  if (auto at = object.find("endpoint"); at != object.end() && !at->is_null()) {
    if (!at->is_string()) throw std::invalid_argument("endpoint");
    model.endpoint = at->get<std::string>();
  }
  const json& window = field("context_window");
  // Takes whole numbers from zero up, whether the parser holds them as unsigned or signed; -1,
  // 4096.5 or "4096" in quotes is refused. Zero passes here and is turned away later by
  // `valid_models`.
  if (window.is_number_unsigned()) {
    model.context_window = window.get<std::uint64_t>();
  } else if (window.is_number_integer() && window.get<std::int64_t>() >= 0) {
    model.context_window = window.get<std::uint64_t>();
  } else {
    throw std::invalid_argument("context_window");
  }
  model.strengths = required_text(object, "strengths");
  const json& tools = field("tools");
  if (!tools.is_boolean()) throw std::invalid_argument("tools");
  model.tools = tools.get<bool>();
  return model;
}

}  // namespace

// These index the tables directly, so the value has to be a real enumerator. The views point at
// static text and stay good after the model is gone.
std::string_view text(Family value) { return kFamilies[static_cast<int>(value)]; }
std::string_view text(Tier value) { return kTiers[static_cast<int>(value)]; }
std::string_view text(Provider value) { return kProviders[static_cast<int>(value)]; }
std::string_view text(Readiness value) { return kReadiness[static_cast<int>(value)]; }

// Uses the field names `read_model` expects, so a written entry can be read back. It sets its
// fields on the object it is given and leaves any others there alone.
void write(const ModelInfo& model, json& object) {
  object["id"] = model.id;
  object["name"] = model.name;
  object["maker"] = model.maker;
  object["family"] = text(model.family);
  object["tier"] = text(model.tier);
  object["provider"] = text(model.provider);
  object["provider_model"] = model.provider_model;
  object["endpoint"] = model.endpoint ? json(*model.endpoint) : json(nullptr);
  object["context_window"] = model.context_window;
  object["strengths"] = model.strengths;
  object["tools"] = model.tools;
}

json to_json(const ModelInfo& model) {
  json object = json::object();
  write(model, object);
  return object;
}

// Gives all of the records or none. An empty array is readable and yields an empty list, which
// `valid_models` then refuses.
std::optional<std::vector<ModelInfo>> parse_models(std::string_view body) {
  // The catalog comes from a service: nested deeper than its answers may be, it is unreadable.
  if (!pemrik_core::json_text::nests_within(body, service_json::kDeepest)) return std::nullopt;
  auto value = pemrik_core::strict_json::parse(body);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<ModelInfo> models;
  // A single bad record discards the whole list, so `models` falls back to the built-in one
  // instead of offering part of a catalogue.
  try {
    for (const auto& record : *value) models.push_back(read_model(record));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return models;
}

json to_json(const ServiceModel& model) {
  return json{{"id", model.id},
              {"name", model.name},
              {"context_window", model.context_window ? json(*model.context_window) : json(nullptr)},
              {"tools", model.tools ? json(*model.tools) : json(nullptr)}};
}

std::vector<ModelInfo> anthropic_models() {
  std::vector<ModelInfo> out;
  for (const auto& [id, name] : wire::kClaudeModels) {
    ModelInfo model;
    model.id = id;
    model.name = name;
    model.maker = "Anthropic";
    model.family = Family::Premium;
    // Tier and description are worked out from words in the id, so an id with "haiku" is low cost
    // and any other is premium.
    model.tier = id.find("haiku") != std::string_view::npos ? Tier::LowCost : Tier::Premium;
    model.provider = Provider::Anthropic;
    model.provider_model = id;
    model.context_window = 200000;
    // The last text goes to any id without "fable", "opus" or "sonnet", so a new family in
    // `wire::kClaudeModels` needs its own branch here.
    model.strengths = id.find("fable") != std::string_view::npos    ? "The most capable, for the hardest questions"
                      : id.find("opus") != std::string_view::npos   ? "Careful reasoning and writing"
                      : id.find("sonnet") != std::string_view::npos ? "Quick and capable for everyday questions"
                                                                    : "Fastest, for simple questions";
    model.tools = true;
    out.push_back(std::move(model));
  }
  return out;
}

// Lists the Claude Code rows first, then the Anthropic models, then the services. The result isn't
// run through `valid_models`, so the tables themselves have to keep its rules, such as unique ids
// and a window of at least 1.
std::vector<ModelInfo> built_in() {
  std::vector<ModelInfo> out;
  for (const auto& row : kClaudeCode) {
    ModelInfo model;
    // The id carries a prefix while `provider_model` stays bare: "claude-code:opus" is the entry,
    // "opus" the model passed on.
    model.id = "claude-code:" + std::string(row.alias);
    model.name = row.name;
    model.maker = "Anthropic";
    model.family = Family::Premium;
    model.tier = Tier::Included;
    model.provider = Provider::ClaudeCode;
    model.provider_model = row.alias;
    model.context_window = 200000;
    model.strengths = "Your Claude plan, through Claude Code";
    model.tools = true;
    out.push_back(std::move(model));
  }
  for (auto& model : anthropic_models()) out.push_back(std::move(model));
  for (const auto& row : kServiceModels) {
    ModelInfo model;
    // Joining service and model keeps the same model on two services apart. The model part may
    // hold a colon too, as in "ollama:qwen3:8b", so only the first colon divides the two.
    model.id = std::string(row.key) + ":" + std::string(row.model);
    model.name = row.name;
    model.maker = row.maker;
    model.family = row.family;
    model.tier = row.key == "ollama" ? Tier::Included : Tier::LowCost;
    model.provider = Provider::Compatible;
    model.provider_model = row.model;
    model.endpoint = std::string(row.key);
    model.context_window = row.context_window;
    model.strengths = row.strengths;
    model.tools = row.tools;
    out.push_back(std::move(model));
  }
  return out;
}

// Describes a model the user added. With endpoint "openrouter", model "qwen/qwen3-32b" and no
// name, the id is "openrouter:qwen/qwen3-32b", the name is the model id and the maker is "qwen".
// Without a slash in the model id, the endpoint stands in as maker. The ids are taken as given;
// `valid_model_id` and `valid_service_key` are separate checks.
ModelInfo custom_model(std::string_view endpoint, std::string_view model_id, const std::optional<std::string>& name,
                       std::optional<std::uint64_t> context_window, bool tools) {
  ModelInfo model;
  model.id = std::string(endpoint) + ":" + std::string(model_id);
  const std::string_view trimmed = name ? pemrik_core::unicode::trim(*name) : std::string_view();
  model.name = trimmed.empty() ? std::string(model_id) : std::string(trimmed);
  const auto slash = model_id.find('/');
  model.maker = slash == std::string_view::npos ? std::string(endpoint) : std::string(model_id.substr(0, slash));
  model.family = Family::Custom;
  model.tier = Tier::OwnKey;
  model.provider = Provider::Compatible;
  model.provider_model = model_id;
  model.endpoint = std::string(endpoint);
  // A window out of range is replaced, not clamped: 0 and 200000000 both become 32000.
  model.context_window = context_window && *context_window >= 1 && *context_window <= kMaxContextWindow
                             ? *context_window
                             : kCustomContextWindow;
  model.strengths = tools ? "Added by you" : "Added by you \u00b7 no drive search";
  model.tools = tools;
  return model;
}

ModelInfo chatgpt_model(std::string_view id, std::string_view name) {
  ModelInfo model;
  model.id = id;
  model.name = name;
  model.maker = "OpenAI";
  model.family = Family::Premium;
  model.tier = Tier::Included;
  model.provider = Provider::ChatGpt;
  model.provider_model = id;
  // The same for every id; `Asker::reply_scoped` works out the conversation's budget from it.
  model.context_window = 200000;
  model.strengths = "General answers \u00b7 your ChatGPT plan";
  model.tools = true;
  return model;
}

// The caller's map is searched first, so an entry there named "ollama" replaces the built-in
// address, for example to use another port. The address comes back without a check by
// `validate_url`.
std::optional<std::string> endpoint_url(std::string_view name, const std::map<std::string, std::string>& endpoints) {
  if (auto at = endpoints.find(std::string(name)); at != endpoints.end()) return at->second;
  for (const auto& service : kServices)
    if (service.key == name) return std::string(service.base);
  return std::nullopt;
}

namespace {
// Compares the whole host, so a longer name that merely begins with "localhost" doesn't count. The
// IPv6 loopback address is matched with its brackets.
bool local_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }
}  // namespace

// Returns the reason for refusing, so an empty result means the address is fine; callers therefore
// treat a value as failure.
std::optional<std::string> validate_url(std::string_view text) {
  auto url = address::parse(text);
  if (!url) return "Enter a full service address.";
  // Plain http is accepted only for this computer, since elsewhere it would carry the key of
  // `service_models` unencrypted. A query or fragment is refused below because `models_address`
  // adds "/models" to the end of the text, where it would no longer be part of the path.
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && local_host(url->host));
  if (url->host.empty() || !scheme_ok || url->user || url->password || url->query || url->fragment)
    return "Use an https address (or http on this computer), without a key, query or fragment.";
  return std::nullopt;
}

// Looks at the host alone, whatever the scheme. An address that can't be read counts as not local.
bool is_local(std::string_view text) {
  auto url = address::parse(text);
  return url && local_host(url->host);
}

// ASCII only, at most 200 bytes. Slash and colon are allowed for ids such as "qwen/qwen3-32b" and
// "qwen3:8b"; spaces, quotes and control characters are not. A leading "-" passes here and is
// refused separately in `valid_models`.
bool valid_model_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-./:@_~").find(c) != std::string_view::npos;
  });
}

// Leaving out the colon keeps the first colon of an entry's id as the end of its service key.
bool valid_service_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Judges the list as a whole: one entry that breaks a rule, or an empty list, refuses it all.
bool valid_models(const std::vector<ModelInfo>& models) {
  if (models.empty()) return false;
  // Holds views of the ids in `models`, which isn't changed while the set is in use.
  std::set<std::string_view> ids;
  for (const auto& model : models) {
    if (model.id.empty() || model.name.empty() || model.provider_model.empty()) return false;
    // The provider model becomes a request field or, for Claude Code, a command-line argument.
    if (!valid_model_id(model.provider_model) || model.provider_model.starts_with('-')) return false;
    if (model.context_window < 1 || model.context_window > kMaxContextWindow) return false;
    if (!ids.insert(model.id).second) return false;
    // Such an entry needs a key for `endpoint_url` to look up. Only the key's form is checked, not
    // whether a service by that name is known.
    if (model.provider == Provider::Compatible && (!model.endpoint || !valid_service_key(*model.endpoint)))
      return false;
  }
  return true;
}

// Reads a service's own listing more loosely than `parse_models` reads a catalogue: an element it
// can't use is skipped and the rest are kept.
std::vector<ServiceModel> parse_service_models(const json& listing) {
  std::vector<ServiceModel> out;
  if (!listing.is_object()) return out;
  const json* list = nullptr;
  // "data" wins whenever it is present. If it isn't an array the result is empty, and "models"
  // isn't tried.
  if (auto data = listing.find("data"); data != listing.end()) {
    list = &*data;
  } else if (auto models = listing.find("models"); models != listing.end()) {
    list = &*models;
  }
  if (!list || !list->is_array()) return out;
  std::set<std::string> seen;
  // Gives none for a missing field as well as for a negative number, a fraction or a number in
  // quotes, so the search below moves on to the next candidate.
  const auto whole = [](const json* value) -> std::optional<std::uint64_t> {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
    return std::nullopt;
  };
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string() || !valid_model_id(id->get_ref<const std::string&>())) continue;
    // The first element with a given id is kept and later ones are passed over.
    if (!seen.insert(id->get<std::string>()).second) continue;
    ServiceModel model;
    model.id = id->get<std::string>();
    if (auto name = element.find("name"); name != element.end() && name->is_string()) {
      model.name = name->get<std::string>();
    } else if (auto shown = element.find("display_name"); shown != element.end() && shown->is_string()) {
      model.name = shown->get<std::string>();
    } else {
      model.name = model.id;
    }
    const auto member = [&](const char* key) -> const json* {
      auto at = element.find(key);
      return at == element.end() ? nullptr : &*at;
    };
    const json* nested = nullptr;
    if (auto top = element.find("top_provider"); top != element.end() && top->is_object())
      if (auto length = top->find("context_length"); length != top->end()) nested = &*length;
    // The first candidate that is a whole number settles it, even a zero, which leaves the window
    // unknown. With "context_length" as text and "context_window" 8192 the result is 8192; with
    // "context_length" 0 the search ends with no window.
    for (const json* candidate : {member("context_length"), member("context_window"), nested}) {
      if (auto value = whole(candidate)) {
        if (*value != 0) model.context_window = *value;
        break;
      }
    }
    // Three outcomes: true when the list names "tools", false when it doesn't, and unset when the
    // service gives no list. `to_json` writes the unset case as null.
    if (auto parameters = element.find("supported_parameters"); parameters != element.end() && parameters->is_array())
      model.tools = std::any_of(parameters->begin(), parameters->end(), [](const json& item) { return item == "tools"; });
    out.push_back(std::move(model));
  }
  return out;
}

// Makes no request itself. `local` is what `local_models` returns and counts only for Ollama and
// LM Studio: none means the service isn't running, while a list without the model means it runs
// but the model still has to be set up.
Readiness readiness(const ModelInfo& model, bool has_key, bool signed_in,
                    const std::optional<std::vector<std::string>>& local, ClaudeCodeState claude_code) {
  switch (model.provider) {
    case Provider::Anthropic:
      return has_key ? Readiness::Ready : Readiness::NeedsKey;
    case Provider::ChatGpt:
      return signed_in ? Readiness::Ready : Readiness::NeedsSignIn;
    case Provider::Compatible:
      if (model.endpoint == "ollama" || model.endpoint == "lmstudio") {
        if (!local) return Readiness::NotRunning;
        // The id has to match in full, so a local "qwen3" doesn't make "qwen3:8b" ready.
        return std::ranges::find(*local, model.provider_model) != local->end() ? Readiness::Ready : Readiness::SetUp;
      }
      return has_key ? Readiness::Ready : Readiness::NeedsKey;
    case Provider::ClaudeCode:
      return claude_code == ClaudeCodeState::SignedIn    ? Readiness::Ready
             : claude_code == ClaudeCodeState::SignedOut ? Readiness::NeedsSignIn
                                                         : Readiness::SetUp;
  }
  return Readiness::SetUp;
}

namespace {

namespace net = pemrik_core::net;

// The address with every trailing "/" removed and "/models" added, read as every address is.
std::optional<net::Url> models_address(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  auto url = address::parse(std::string(base) + "/models");
  if (!url || !url->request) return std::nullopt;
  return std::move(url->request);
}

// The cast matters where `char` is signed: without it every byte of a non-ASCII character would be
// negative and count as a control character.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

// For lookups that should fail quickly: three seconds in all. Redirects aren't followed, so the
// address that was checked is the only one asked.
net::Client client() {
  net::Settings settings;
  settings.limits.overall = std::chrono::seconds(3);
  settings.redirects.most = 0;
  return net::Client(settings);
}

// Both the address and the key are checked before anything is sent. Each failure comes back as a
// sentence that can be shown to the user.
std::expected<std::vector<ServiceModel>, std::string> service_models(std::string_view url, std::string_view key) {
  if (auto refusal = validate_url(url)) return std::unexpected(*refusal);
  auto address = models_address(url);
  if (!address) return std::unexpected(std::string("Enter a full service address."));
  // A key that would break its header line is refused here, never sent.
  if (has_control(key)) return std::unexpected(std::string("This service didn't accept the key."));
  net::Settings settings;
  settings.limits.connect = std::chrono::seconds(10);
  settings.limits.overall = std::chrono::seconds(30);
  // With no redirects followed, the key goes only to the address the user entered.
  settings.redirects.most = 0;
  const net::Client listing(settings);
  net::Request request(std::move(*address));
  // An empty key sends no header at all, which suits a service on this computer that takes none.
  if (!key.empty()) request.headers.push_back({"Authorization", "Bearer " + std::string(key), true});
  auto response = listing.send(request);
  if (!response) return std::unexpected(std::string("Couldn't reach this service. Check its address."));
  const int status = response->status;
  if (status >= 200 && status <= 299) {
    auto body = service_json::parse(response->body);
    if (!body) return std::unexpected(std::string("This service's model list couldn't be read."));
    return parse_service_models(*body);
  }
  if (status == 401 || status == 403) return std::unexpected(std::string("This service didn't accept the key."));
  if (status == 404)
    return std::unexpected(std::string("This service doesn't list its models. Type the model's id instead."));
  return std::unexpected("This service answered with an error (" + std::to_string(status) + ").");
}

// None and an empty list mean different things to `readiness`: none is a service that didn't
// answer properly, an empty list one that runs without models. No key is sent, and unlike
// `parse_service_models` only "data" is read.
std::optional<std::vector<std::string>> local_models(std::string_view url) {
  if (validate_url(url)) return std::nullopt;
  auto address = models_address(url);
  if (!address) return std::nullopt;
  auto response = client().send(net::Request(std::move(*address)));
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto parsed = service_json::parse(response->body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json& body = *parsed;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& element : *data)
    if (element.is_object())
      if (auto id = element.find("id"); id != element.end() && id->is_string()) ids.push_back(id->get<std::string>());
  return ids;
}

// Any failure on the way gives the complete built-in list; the two lists are never merged. Nothing
// is cached, so with an address configured each call makes its own request and can block for up to
// the three seconds `client` allows.
std::vector<ModelInfo> models(const pemrik_core::config::AiSettings& settings) {
  if (!settings.catalog_url || pemrik_core::unicode::trim(*settings.catalog_url).empty()) return built_in();
  if (validate_url(*settings.catalog_url)) return built_in();
  auto address = address::parse(*settings.catalog_url);
  if (!address || !address->request) return built_in();
  auto response = client().send(net::Request(std::move(*address->request)));
  if (!response || response->status < 200 || response->status > 299) return built_in();
  auto list = parse_models(response->body);
  // A list can be readable and still be refused here, for example for a repeated id or a window of
  // zero.
  if (!list || !valid_models(*list)) return built_in();
  return std::move(*list);
}

}  // namespace pemrik_ask::catalog
