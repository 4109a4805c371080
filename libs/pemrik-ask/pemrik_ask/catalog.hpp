// Everything the program knows about the models a user can pick for Ask: the built-in list, a
// replacement list from an address in the AI settings, user-added models of OpenAI-style
// services and the ChatGPT plan's models, the services known by name, the checks an address
// and a model id must pass, the services' own model listings, and whether a model can answer
// now. The desktop's AI settings and Ask screens and the Asker read it.
#pragma once

#include "pemrik_core/config/config.hpp"
#include "pemrik_core/net/http.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_ask::catalog {

enum class Family { Open, Premium, Custom };
enum class Tier { Included, LowCost, Premium, OwnKey };
enum class Provider { Anthropic, ChatGpt, Compatible, ClaudeCode };
enum class Readiness { Ready, NeedsKey, NeedsSignIn, NotRunning, SetUp };
enum class ClaudeCodeState { NotInstalled, SignedOut, SignedIn };

std::string_view text(Family value);
std::string_view text(Tier value);
std::string_view text(Provider value);
std::string_view text(Readiness value);

struct ModelInfo {
  std::string id;
  std::string name;
  std::string maker;
  Family family = Family::Open;
  Tier tier = Tier::LowCost;
  Provider provider = Provider::Compatible;
  std::string provider_model;
  std::optional<std::string> endpoint;
  std::uint64_t context_window = 0;
  std::string strengths;
  bool tools = true;
  bool operator==(const ModelInfo&) const = default;
};

// Adds the model's eleven members to the object (an absent endpoint as null).
void write(const ModelInfo& model, nlohmann::json& object);
nlohmann::json to_json(const ModelInfo& model);
// A list as the catalogue address serves it: every key but "endpoint" required, none repeated,
// each of its type. One faulty record refuses the whole list.
std::optional<std::vector<ModelInfo>> parse_models(std::string_view body);

struct ServiceModel {
  std::string id;
  std::string name;
  std::optional<std::uint64_t> context_window;
  std::optional<bool> tools;
  bool operator==(const ServiceModel&) const = default;
};
nlohmann::json to_json(const ServiceModel& model);

std::vector<ModelInfo> built_in();
std::vector<ModelInfo> anthropic_models();
ModelInfo custom_model(std::string_view endpoint, std::string_view model, const std::optional<std::string>& name,
                       std::optional<std::uint64_t> context_window, bool tools);
ModelInfo chatgpt_model(std::string_view id, std::string_view name);

// The base address of a service: the settings' own, else the built-in default of a known key.
std::optional<std::string> endpoint_url(std::string_view name, const std::map<std::string, std::string>& endpoints);
// Nothing when the address may be used for a service or the catalogue, else the sentence.
std::optional<std::string> validate_url(std::string_view url);
// Whether the address names this computer: the host "localhost", "127.0.0.1" or "[::1]".
bool is_local(std::string_view url);
bool valid_model_id(std::string_view id);
bool valid_service_key(std::string_view key);
// Whether a list read from the catalogue address may replace the built-in list.
bool valid_models(const std::vector<ModelInfo>& models);
// A service's own model listing: the "data" (else "models") array of an object.
std::vector<ServiceModel> parse_service_models(const nlohmann::json& listing);

// The client of the catalogue's own requests (the catalogue address, local listings): 3 s per
// request in all, body included, and no redirects followed.
pemrik_core::net::Client client();
// Asks a service for its model listing (10 s to connect, 30 s in all, no redirects), with the
// key as a Bearer token when there is one; a failure is the sentence to show.
std::expected<std::vector<ServiceModel>, std::string> service_models(std::string_view url, std::string_view key);
// The ids of the models a local service has installed; absent when it does not answer.
std::optional<std::vector<std::string>> local_models(std::string_view url);
// The list at the settings' catalogue address when it is set and valid, else the built-in list.
std::vector<ModelInfo> models(const pemrik_core::config::AiSettings& settings);

Readiness readiness(const ModelInfo& model, bool has_key, bool signed_in, const std::optional<std::vector<std::string>>& local,
                    ClaudeCodeState claude_code);

}  // namespace pemrik_ask::catalog
