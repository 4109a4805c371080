// The stored ChatGPT sign-in: one secret item "chatgpt:credentials" holding the record as
// compact JSON, never written anywhere else. The sign-in writes it, the token refresh renews
// it, a refused refresh drops its tokens and sign-out empties it but for the computer's host id.
// The settings screens read `status`.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::chatgpt {

inline constexpr std::string_view kCredentialsItem = "chatgpt:credentials";
// The scope that lets answers be drawn from the user's plan.
inline constexpr std::string_view kPlanScope = "chatgpt.tokens.use.direct";

// An empty string stands for a missing value in every string field.
struct Credentials {
  std::string client_id;
  std::string host_id;
  // Lower case.
  std::optional<std::string> email;
  std::string subject;
  std::string id_token;
  std::string access_token;
  std::string refresh_token;
  // Unix seconds when the access token expires.
  std::int64_t expires_at = 0;
  std::vector<std::string> scopes;

  bool signed_in() const { return !refresh_token.empty(); }
  bool can_use_plan() const;
  bool operator==(const Credentials&) const = default;
};

// The record as compact JSON, keys in their fixed order.
std::string to_json(const Credentials& record);
// The record of a stored text; nothing when the text isn't one (unknown keys are ignored).
std::optional<Credentials> read_credentials(std::string_view text);

// What the settings screens show.
struct Status {
  bool signed_in = false;
  std::optional<std::string> email;
  bool plan = false;
  bool operator==(const Status&) const = default;
};
// {"signed_in":…,"email":…,"plan":…}
std::string to_json(const Status& status);

// The stored record; nothing when there is none or its text isn't a record.
Result<std::optional<Credentials>> load(const pemrik_secrets::SecretStore& store);
pemrik_sync::Status save(const pemrik_secrets::SecretStore& store, const Credentials& record);
// Keeps the registration, the ID token and the e-mail, so the next sign-in names the same
// account; empties the tokens. Nothing is written when no record is stored.
pemrik_sync::Status drop_tokens(const pemrik_secrets::SecretStore& store);
Result<Status> status(const pemrik_secrets::SecretStore& store);

}  // namespace pemrik_sync::chatgpt
