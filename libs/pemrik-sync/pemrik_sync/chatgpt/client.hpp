// The ChatGPT client that the sign-in and every use of the user's plan go through: the
// service's addresses, its token endpoint and OpenID configuration, a bearer token on demand
// (refreshed once at a time across the process when it is about to expire), sign-out with
// revocation, and the plan's model list. The desktop's AI settings and Ask call it; the
// stored sign-in lives in the secret store only (credentials.hpp).
#pragma once

#include "pemrik_sync/browser.hpp"
#include "pemrik_sync/chatgpt/credentials.hpp"
#include "pemrik_sync/error.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/net/http.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::chatgpt {

struct Endpoints {
  std::string authorize;
  std::string token;
  // Ends in "/v1"; the model list is below it.
  std::string api;
  std::string discovery;

  // The service's own addresses, fixed by the build.
  static Endpoints defaults();
  // The addresses of an identity service at `issuer` and an API at `api`.
  static Endpoints at(std::string_view issuer, std::string_view api);
};

// What the sign-in checks its answers against and names itself by, fixed by the build; only
// tests choose others, in code.
struct Identity {
  // The ID token's "iss".
  std::string issuer;
  // The public client id a computer not yet registered signs in with.
  std::string registration_client_id;
  // The resource indicator of every token request.
  std::string resource;

  static Identity defaults();
};

// The JSON answer of the token endpoint; unknown keys are ignored.
struct TokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};
// The answer read; one that isn't fails as an unreadable answer of OpenAI's.
Result<TokenResponse> read_token_response(std::string_view body);

// What is read of the OpenID configuration document.
struct Discovery {
  std::optional<std::string> jwks_uri;
  std::optional<std::string> revocation_endpoint;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Opens an address in the user's browser; the failure's sentence ends the sign-in.
using Opener = OpenBrowser;
// The plan's models in the service's order: (id, display name).
using Models = std::vector<std::pair<std::string, std::string>>;

// How long the sign-in and sign-out wait; tests shorten them.
struct Waits {
  std::chrono::milliseconds browser = std::chrono::minutes(5);
  // For one connection to the listener to send its request.
  std::chrono::milliseconds request = std::chrono::seconds(5);
  // Before the second and the third revocation attempt.
  std::chrono::milliseconds revoke_first = std::chrono::milliseconds(500);
  std::chrono::milliseconds revoke_second = std::chrono::milliseconds(1000);
};

class ChatGpt {
public:
  // Over the service's own addresses. `store` outlives the client.
  explicit ChatGpt(const pemrik_secrets::SecretStore& store);
  static ChatGpt with_endpoints(const pemrik_secrets::SecretStore& store, Endpoints endpoints,
                                Identity identity = Identity::defaults());

  // Signs in through the browser and stores the credentials; `name` is shown to the service,
  // `allow_plan` adds the consent prompt, `open` is called once with the listener's address.
  Result<Status> sign_in(std::string_view name, bool allow_plan, const Opener& open, std::stop_token stop = {}) const;
  // A bearer token valid for more than `margin`, refreshed first when it isn't.
  Result<std::string> access_token_for(std::chrono::seconds margin, std::stop_token stop = {}) const;
  // Revokes the refresh token when the service can be reached, and forgets the sign-in.
  pemrik_sync::Status sign_out(std::stop_token stop = {}) const;
  Result<Models> models(std::stop_token stop = {}) const;

  // POSTs the pairs as a form to the token endpoint.
  Result<TokenResponse> token_request(const Pairs& pairs, std::stop_token stop = {}) const;
  Result<Discovery> discover(std::stop_token stop = {}) const;

  const Endpoints& endpoints() const { return endpoints_; }
  const Identity& identity() const { return identity_; }
  void set_waits(Waits waits) { waits_ = waits; }

private:
  ChatGpt(const pemrik_secrets::SecretStore& store, Endpoints endpoints, Identity identity);
  Result<pemrik_core::net::Response> get(std::string_view address, std::optional<std::string_view> bearer,
                                         std::stop_token stop) const;

  Endpoints endpoints_;
  const pemrik_secrets::SecretStore* store_;
  pemrik_core::net::Client http_;
  Identity identity_;
  Waits waits_;
};

// "{status} {reason}: {detail}", at most 300 characters: the detail is the answer's "error"
// and "error_description", or its error's "code" and "message", else the whole body.
std::string error_text(int status, std::string_view body);
// Whether a refusal says the model isn't offered.
bool model_unavailable(std::string_view text);
// Another model of the plan to use in place of `id`: one of the same family word when its
// last part is one, else the first other; nothing when the list has no other.
std::optional<std::string> replacement_model(std::string_view id, const Models& models);
// The model list of a /models answer body; nothing when it isn't JSON.
std::optional<Models> read_models(std::string_view body);

// The current Unix time in whole seconds.
std::int64_t unix_now();

}  // namespace pemrik_sync::chatgpt
