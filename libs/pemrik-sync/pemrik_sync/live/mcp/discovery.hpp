// The OAuth steps around a hosted MCP server's sign-in: finding its authorization server
// (protected-resource metadata, then authorization-server metadata or an OpenID
// configuration), registering this program there as a public client, and posting to its
// token endpoint for a code or a refresh. The sign-in and the session's refresh call these.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/live/mcp/records.hpp"
#include "pemrik_secrets/secret_store.hpp"

#include "pemrik_core/net/http.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_sync::live::mcp::client {

using Form = std::vector<std::pair<std::string, std::string>>;

// The metadata addresses of a resource or issuer, in the order tried: the path form
// ("{origin}/.well-known/{suffix}{path}") when the address has a path, then the root form.
// Text that isn't an address gives none.
std::vector<std::string> well_known(std::string_view address, std::string_view suffix);

// The JSON at the address; none for any failure (nothing is reported).
std::optional<nlohmann::json> get_json(const pemrik_core::net::Client& http, std::string_view address,
                                       const pemrik_core::net::Stop& stop = {});

// The authorization server of the MCP server. Every address it names must be https or on this
// computer, else "{name} named a sign-in address that isn't secure ({address})".
Result<AuthServer> discover(std::string_view server, std::string_view name, const pemrik_core::net::Client& http,
                            const pemrik_core::net::Stop& stop = {});

// The client registered at the server for this redirect address: the stored one when its
// redirect is the same and the server's token endpoint doesn't refuse it as invalid_client,
// else a new registration, stored under "mcp-client:{server}" (a refused one is dropped first).
Result<Registration> register_client(const pemrik_secrets::SecretStore& store, std::string_view server,
                                     const pemrik_core::net::Client& http, const AuthServer& auth,
                                     std::string_view redirect, std::string_view name,
                                     const pemrik_core::net::Stop& stop = {});

// Posts the form to the token endpoint and gives its JSON answer; a dead grant or a 401 is
// `Expired`, other refusals (Slack's "ok": false under 200 included) "{name} said: {detail}".
// With `registrations`, a server that no longer knows the client this program registered
// there (invalid_client) has that registration removed and the sign-in is `Expired`, so the
// next sign-in registers again.
Result<nlohmann::json> token_request(const pemrik_core::net::Client& http, std::string_view endpoint, const Form& form,
                                     std::string_view name, const pemrik_core::net::Stop& stop = {},
                                     const pemrik_secrets::SecretStore* registrations = nullptr);

// Removes the registration kept for the MCP server when it is the one of `client_id` (one
// made since for another client stays); whether it was removed.
Result<bool> forget_client(const pemrik_secrets::SecretStore& store, std::string_view server, std::string_view client_id);

// "{name} named a sign-in address that isn't secure ({address})" unless the address is https
// or on this computer.
Status secure_address(std::string_view address, std::string_view name);

}  // namespace pemrik_sync::live::mcp::client
