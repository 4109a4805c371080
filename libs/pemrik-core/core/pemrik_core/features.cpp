/*
 * Resolves and edits feature switches against one constant table. `find` turns a caller's spelling
 * into a table row, and `setting`, `set` and `reset` all go through it, so `config.features` is
 * read and written under the table's own names. `current` picks the value in force and hands it to
 * `report`, which pairs it with the row's description. `set` and `reset` change only the `Config`
 * they are given; saving it is up to the caller, as face search does through `edit_config`.
 */
#include "pemrik_core/features.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pemrik_core::features {
namespace {

constexpr std::array<std::string_view, 2> kOnOff = {"on", "off"};
constexpr std::array<std::string_view, 3> kWebAccess = {"ngrok", "relay", "off"};
constexpr std::array<std::string_view, 3> kLinkedin = {"live", "archive", "off"};

// Names must be lower case with underscores and choices lower case, because lookups and new values
// are brought to that form before an exact comparison. A default must be one of its row's choices,
// as nothing checks it later. The order here is the order `list` reports.
const std::array<Feature, 6> kTable = {{
    {"face_search", "off", kOnOff,
     "Find people in your photos on this computer. Turning it on downloads two models (about 39 MB). Turning it "
     "off deletes the face index and your saved people."},
    {"web_access", "ngrok", kWebAccess,
     "How AI apps on the web (Claude, ChatGPT) reach this computer: through your own ngrok account, through a "
     "Pemrik relay, or not at all."},
    {"relay_url", "", {},
     "The Pemrik relay to connect to when web_access is \"relay\", e.g. relay.example.org:7000."},
    {"answer_details", "off", kOnOff,
     "Show under each answer in Ask how long it took and how many tokens it used, and when each question was sent."},
    {"photo_search", "off", kOnOff,
     "Find photos by what's in them (\"the beach photo\"): EmbeddingGemma 2 runs on this computer and indexes each "
     "photo once. Turning it on downloads the model (about 540 MB) and indexes your photos: right away in the app, "
     "or at the next import where it was turned on in the settings file."},
    {"linkedin", "live", kLinkedin,
     "LinkedIn in the app, read through LinkedIn's own site in a window of Pemrik's own. \"live\": your data "
     "archive, and new messages too for accounts that chose them (LinkedIn's terms don't allow automated access, "
     "so that carries a small risk to the account). \"archive\": only the archive you ask LinkedIn for. \"off\": "
     "no LinkedIn at all."},
}};

// An empty choice list accepts any text, the empty string included; otherwise the match is exact,
// so callers fold letter case first.
bool allowed(const Feature& feature, std::string_view value) {
  return feature.choices.empty() ||
         std::find(feature.choices.begin(), feature.choices.end(), value) != feature.choices.end();
}

// Copies the row's views into owned strings; `value` is taken as it comes, so checking it is left
// to `current`.
Setting report(const Feature& feature, std::string value, Source source) {
  Setting setting;
  setting.name = feature.name;
  setting.default_value = feature.default_value;
  setting.choices.assign(feature.choices.begin(), feature.choices.end());
  setting.about = feature.about;
  setting.value = std::move(value);
  setting.source = source;
  return setting;
}

// Tries the environment, then the stored value, then the default. A value that isn't among the
// choices is passed over without an error: with PEMRIK_FEATURE_WEB_ACCESS=maybe and "relay"
// stored, the result is "relay" with the source `Settings`.
Setting current(const config::Config& config, const Feature& feature) {
  std::string variable = "PEMRIK_FEATURE_";
  // Only a to z are changed, independent of the locale; underscores pass through, so face_search
  // gives PEMRIK_FEATURE_FACE_SEARCH.
  for (char c : feature.name) variable += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (const char* raw = std::getenv(variable.c_str()); raw && unicode::is_valid_utf8(raw)) {
    std::string value = unicode::lower(unicode::trim(raw));
    if (allowed(feature, value)) return report(feature, std::move(value), Source::Environment);
  }
  if (auto stored = config.features.find(std::string(feature.name)); stored != config.features.end()) {
    // Trimmed but not lower-cased, unlike the environment's value: `set` already stores choices in
    // lower case, and a stored "On" is no match and yields the default.
    std::string value(unicode::trim(stored->second));
    if (allowed(feature, value)) return report(feature, std::move(value), Source::Settings);
  }
  return report(feature, std::string(feature.default_value), Source::Default);
}

}  // namespace

std::span<const Feature> table() { return kTable; }

// " Face-Search " finds face_search. The pointer leads into the constant table, so it stays valid
// for the whole run.
Result<const Feature*> find(std::string_view name) {
  std::string wanted = unicode::lower(unicode::trim(name));
  std::replace(wanted.begin(), wanted.end(), '-', '_');
  for (const auto& feature : kTable)
    if (feature.name == wanted) return &feature;
  // The known names are written out by hand here, so a new table row needs adding to this text as
  // well.
  return fail(error::Config{fmt::format(
      "there's no feature called {} (known: face_search, web_access, relay_url, answer_details, photo_search, linkedin)",
      error::quote(wanted))});
}

// Fails only for an unknown name; an unusable value falls back inside `current`.
Result<Setting> setting(const config::Config& config, std::string_view name) {
  auto feature = find(name);
  if (!feature) return std::unexpected(feature.error());
  return current(config, **feature);
}

std::vector<Setting> list(const config::Config& config) {
  std::vector<Setting> out;
  out.reserve(kTable.size());
  for (const auto& feature : kTable) out.push_back(current(config, feature));
  return out;
}

// Every check comes before the assignment, so a refused name or value leaves `config` as it was.
// Success doesn't mean the value is in force: a valid environment variable still wins in
// `current`.
Status set(config::Config& config, std::string_view name, std::string_view value) {
  auto feature = find(name);
  if (!feature) return std::unexpected(feature.error());
  std::string stored(unicode::trim(value));
  // Free text such as relay_url keeps its letter case; only switches with choices are folded and
  // checked, so "Relay" for web_access is stored as "relay".
  if (!(*feature)->choices.empty()) {
    stored = unicode::lower(stored);
    if (!allowed(**feature, stored)) {
      std::string choices;
      for (const auto& choice : (*feature)->choices) choices += (choices.empty() ? "" : ", ") + std::string(choice);
      return fail(error::Config{fmt::format("{} is one of {}, not {}", (*feature)->name, choices, error::quote(stored))});
    }
  }
  // Keyed by the table's name, not the caller's: a value set for "Web-Access" lands under
  // web_access, where `current` looks.
  config.features[std::string((*feature)->name)] = std::move(stored);
  return {};
}

// Resetting a switch that has no stored value succeeds and changes nothing.
Status reset(config::Config& config, std::string_view name) {
  auto feature = find(name);
  if (!feature) return std::unexpected(feature.error());
  config.features.erase(std::string((*feature)->name));
  return {};
}

std::string_view to_string(Source source) {
  switch (source) {
    case Source::Default: return "default";
    case Source::Settings: return "settings";
    case Source::Environment: return "environment";
  }
  // Reached only by a value outside the three enumerators.
  return "default";
}

// The ordered JSON type keeps keys as inserted, so the order of these assignments is the output
// order; the plain type would sort them.
nlohmann::ordered_json to_json(const Setting& setting) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = setting.name;
  out["default"] = setting.default_value;
  out["choices"] = setting.choices;
  out["about"] = setting.about;
  out["value"] = setting.value;
  out["source"] = to_string(setting.source);
  return out;
}

}  // namespace pemrik_core::features
