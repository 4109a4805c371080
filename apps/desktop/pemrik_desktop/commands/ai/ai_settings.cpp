/*
 * Gives the AI commands one shared way to read settings, the Anthropic key and the models on
 * offer. Corrections such as the replaced Haiku id are made on the copy that is returned; only
 * `after_retired_model` writes to the drive. Errors come back as plain text that a command can
 * answer with as it is.
 */
#include "pemrik_desktop/commands/ai/ai_settings.hpp"

#include "pemrik_desktop/errors.hpp"

#include <algorithm>
#include <cstdlib>

namespace pemrik_desktop {

namespace config = pemrik_core::config;
namespace catalog = pemrik_ask::catalog;

namespace {

constexpr std::string_view kRetiredHaiku = "claude-haiku-4-5";
constexpr std::string_view kHaiku = "claude-haiku-5-5";

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

bool well_formed_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length and 0 marks a byte that can't start a character. For C3 A9,
    // C3 shifted by 5 is 6, so the length is 2, and A9 shifted by 6 is 2, so the pair passes; C3
    // at the end of the text fails.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::expected<config::AiSettings, std::string> ai_settings(const pemrik_core::Drive& drive) {
  auto settings = drive.config();
  if (!settings) return std::unexpected(err(settings.error()));
  auto ai = settings->ai.value_or(config::AiSettings{});
  if (ai.model == kRetiredHaiku) ai.model = std::string(kHaiku);
  return ai;
}

std::expected<std::optional<std::string>, std::string> anthropic_key(const pemrik_secrets::SecretStore& secrets) {
  // A value that isn't well-formed UTF-8 is passed over like a blank one, with no error, and the
  // secret store is asked instead.
  if (const char* value = std::getenv("ANTHROPIC_API_KEY"); value && well_formed_utf8(value) && !blank(value))
    return std::optional<std::string>(value);
  auto stored = secrets.get("anthropic:api-key");
  if (!stored) return std::unexpected(err(stored.error()));
  // No stored key is an empty optional, not an error; only a failing store is one.
  return *stored;
}

std::expected<std::string, std::string> endpoint_key_name(std::string_view name) {
  // A colon can't pass, so in an id like `groq:llama` the service name ends at the first colon.
  // The prefix test in `remove_endpoint` relies on this.
  const bool fits = !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!fits) return std::unexpected("Use a service name with lowercase letters, numbers or hyphens.");
  return "ai-endpoint:" + std::string(name);
}

std::vector<catalog::ModelInfo> all_models(const config::AiSettings& settings) {
  auto models = catalog::models(settings);
  for (const auto& custom : settings.custom_models) {
    auto model = catalog::custom_model(custom.endpoint, custom.model, custom.name, custom.context_window, !custom.no_tools);
    // The first model with an id wins: the catalogue's entry over a custom one, and an earlier
    // custom one over a later.
    if (std::ranges::none_of(models, [&](const auto& known) { return known.id == model.id; }))
      models.push_back(std::move(model));
  }
  return models;
}

std::expected<void, std::string> after_retired_model(const pemrik_core::Drive& drive, std::string_view id,
                                                     std::string_view name) {
  auto edited = drive.edit_config([&](config::Config& settings) -> pemrik_core::Status {
    // A drive without AI settings gets them here, with the other fields at their defaults.
    auto& ai = settings.ai ? *settings.ai : settings.ai.emplace();
    ai.chatgpt_model = std::string(id);
    ai.chatgpt_model_name = std::string(name);
    return {};
  });
  if (!edited) return std::unexpected(err(edited.error()));
  return {};
}

}  // namespace pemrik_desktop
