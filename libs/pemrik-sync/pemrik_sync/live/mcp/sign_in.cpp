/*
 * Runs an OAuth sign-in through the browser and turns it into a saved account. sign_in finds the
 * authorization server, listens on a local port, opens the browser and trades the returned code
 * for tokens, but doesn't save them. connect then tries the tokens by listing the server's tools,
 * works out a name for the account and only after that saves them, so a failure on the way leaves
 * no account tokens behind. install hands connect to the services registry.
 */
#include "pemrik_sync/live/mcp/sign_in.hpp"

#include "pemrik_sync/chatgpt/random_token.hpp"
#include "pemrik_sync/live/mcp/calls.hpp"
#include "pemrik_sync/live/mcp/discovery.hpp"
#include "pemrik_sync/live/mcp/notion.hpp"
#include "pemrik_sync/live/mcp/session.hpp"
#include "pemrik_sync/live/mcp/slack.hpp"
#include "pemrik_sync/oauth/listener.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/syncer.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_sync::live::mcp {

namespace net = pemrik_core::net;
using nlohmann::json;

namespace {

Error step_failed(std::string_view name, std::string message) {
  return error::SignInAt{std::string(name), std::move(message)};
}

// The errors a browser brings back from a server that doesn't know the client.
bool unknown_client(std::string_view error) { return error == "invalid_client" || error == "unauthorized_client"; }

// Lets account_text call a tool only when the server offers it.
bool listed(const std::vector<Tool>& tools, std::string_view name) {
  for (const auto& tool : tools)
    if (tool.name == name) return true;
  return false;
}

// Who signed in, as the account's first name: never fails, the service's name at worst.
std::string account_text(bool slack, Mcp& session, const std::vector<Tool>& tools, const json& answer,
                         const net::Stop& stop) {
  // The token answer is tried first because it needs no further request: the team's name, then its
  // id. Only without both is the profile asked for an email. A failed call or missing value just
  // falls through to the next choice.
  if (slack) {
    if (const auto team = answer.is_object() ? answer.find("team") : answer.end();
        answer.is_object() && team != answer.end() && team->is_object()) {
      auto named = text_member(*team, "name");
      if (!named) named = text_member(*team, "id");
      if (named) return *named;
    }
    if (listed(tools, "slack_read_user_profile")) {
      auto profile = session.call("slack_read_user_profile", json::object(), stop);
      if (profile)
        if (const auto value = profile->json())
          if (auto email = slack::find_text(*value, "email")) return pemrik_core::unicode::ascii_lower(*email);
    }
    return "Slack";
  }
  // Same idea as for Slack, but the user comes first: the email if there is one, else the name,
  // and the workspace members of the token answer follow.
  if (listed(tools, "notion-get-users")) {
    auto users = session.call("notion-get-users", json{{"user_id", "self"}}, stop);
    if (users)
      if (const auto value = users->json())
        if (auto found = notion::person(*value))
          return found->email ? pemrik_core::unicode::ascii_lower(*found->email) : found->name;
  }
  // The first of these that holds a text wins, so without a workspace name an email domain of
  // "example.com" becomes the account text.
  for (const char* key : {"workspace_name", "email_domain", "workspace_id"})
    if (auto named = text_member(answer, key)) return *named;
  return "Notion";
}

}  // namespace

// The list is built once and lives until the program ends, so the returned reference stays valid.
// sign_in joins it with spaces into one "scope" value.
const std::vector<std::string>& slack_scopes() {
  static const std::vector<std::string> scopes{
      "search:read.public", "search:read.private", "search:read.mpim", "search:read.im", "channels:history",
      "groups:history",     "mpim:history",        "im:history",       "users:read",     "users:read.email"};
  return scopes;
}

// Gets tokens for one server by the authorization code flow with PKCE. The steps depend on each
// other: the redirect address needs the bound port, a registration needs the redirect address, and
// the browser must find the listener already waiting. Returns the raw token answer as well, since
// connect reads the workspace from it.
Result<SignedIn> sign_in(const pemrik_secrets::SecretStore& store, const net::Client& http, const SignInPlan& at,
                         const OpenBrowser& open, std::stop_token stop) {
  const net::Stop halt{stop, nullptr};
  auto auth = client::discover(at.server, at.name, http, halt);
  if (!auth) return fail(auth.error());
  auto listener = oauth::Listener::bind(at.port);
  if (!listener) {
    return fail(step_failed(at.name, fmt::format("Pemrik waits for {}'s answer at 127.0.0.1:{}, but couldn't listen "
                                                 "there ({}) \u2014 close whatever uses that port and try again",
                                                 at.name, at.port, listener.error().message())));
  }
  // The port is read back from the listener, so the address names the one actually bound.
  const std::string redirect = fmt::format("http://{}:{}/callback", at.host, listener->port());
  OwnClient own;
  // A client from the plan is used as given; otherwise register_client supplies one for this
  // server and redirect address.
  if (at.client) {
    own = *at.client;
  } else {
    auto registered = client::register_client(store, at.server, http, *auth, redirect, at.name, halt);
    if (!registered) return fail(registered.error());
    own = OwnClient{registered->client_id, registered->client_secret};
  }
  // Only the challenge travels through the browser. The verifier is sent later with the code, so a
  // server that checks it won't redeem a code for someone who has just the code.
  const auto pair = oauth::pkce();
  // wait_for_code gets the same value, which ties the browser's answer to this attempt.
  const std::string state = chatgpt::random_token(16);
  auto address = net::Url::parse(auth->authorization_endpoint);
  if (!address) return fail(step_failed(at.name, address.error().message()));
  std::vector<std::pair<std::string, std::string>> query{{"client_id", own.id},
                                                         {"response_type", "code"},
                                                         {"redirect_uri", redirect},
                                                         {"code_challenge_method", "S256"},
                                                         {"code_challenge", pair.challenge},
                                                         {"state", state},
                                                         {"resource", at.server}};
  // With no scopes in the plan the parameter is left out entirely, not sent empty.
  if (!at.scopes.empty()) query.emplace_back("scope", fmt::format("{}", fmt::join(at.scopes, " ")));
  for (const auto& [key, value] : query)
    if (auto added = address->append_query(key, value); !added)
      return fail(step_failed(at.name, added.error().message()));
  if (auto opened = open(address->text()); !opened)
    return fail(step_failed(at.name, "couldn't open the browser: " + opened.error().message()));
  auto answer = oauth::wait_for_code(std::move(*listener), "/callback", state, at.limit, stop);
  // A browser sent back with the server's refusal of the client itself means the server
  // no longer knows it. A sign-in abandoned or timed out says nothing about the client: its
  // registration is kept, and checked before the next browser opens.
  const auto* refused = answer && *answer ? std::get_if<oauth::Refusal>(&**answer) : nullptr;
  // Limited to clients that came from register_client; one given in the plan is not this code's to
  // drop. The result is ignored because the refusal below is the error worth reporting.
  if (!at.client && refused && unknown_client(refused->text)) (void)client::forget_client(store, at.server, own.id);
  // Three outcomes are told apart in turn: waiting failed, the limit passed with no answer, or the
  // server refused.
  if (!answer) return fail(answer.error());
  if (!*answer) return fail(step_failed(at.name, "no answer from the browser within 5 minutes"));
  if (refused) return fail(step_failed(at.name, refused->text));
  // std::get throws on the wrong alternative, so this has to come after the refusal has returned.
  const std::string& code = std::get<oauth::Code>(**answer).value;

  // OAuth has the server compare this redirect address with the one sent through the browser, so
  // both use the same string.
  client::Form form{{"grant_type", "authorization_code"}, {"code", code},
                    {"redirect_uri", redirect},           {"client_id", own.id},
                    {"code_verifier", pair.verifier},     {"resource", at.server}};
  if (own.secret) form.emplace_back("client_secret", *own.secret);
  auto granted_answer =
      client::token_request(http, auth->token_endpoint, form, at.name, halt, at.client ? nullptr : &store);
  if (!granted_answer) {
    // Expired would suggest an old sign-in that ran out. Here the new one was turned down, so it
    // is reported as a failed step of signing in.
    if (granted_answer.error().is<error::Expired>())
      return fail(step_failed(at.name, fmt::format("{} didn't accept the sign-in; try again", at.name)));
    return fail(granted_answer.error());
  }
  const auto granted = client::Granted::from_answer(*granted_answer);
  if (!granted) return fail(step_failed(at.name, fmt::format("{} sent no access token", at.name)));
  // The workspace stays empty here; connect fills it in before saving.
  client::Tokens tokens;
  tokens.server = at.server;
  tokens.token_endpoint = auth->token_endpoint;
  tokens.client_id = own.id;
  tokens.client_secret = own.secret;
  tokens.access_token = granted->access_token;
  tokens.refresh_token = granted->refresh_token;
  tokens.expires_at = granted->expires_at;
  return SignedIn{std::move(tokens), std::move(*granted_answer)};
}

// Signs in to Slack or Notion and returns the name the account was saved under. Slack needs an app
// from the settings, checked before a port is bound or a browser opened; Notion is left without a
// client, so sign_in obtains one.
Result<std::string> connect(const Syncer& syncer, const pemrik_core::config::Config& settings, bool slack,
                            const OpenBrowser& open, std::stop_token stop) {
  const std::string service = slack ? "slack" : "notion";
  SignInPlan at;
  at.name = slack ? "Slack" : "Notion";
  at.server = slack ? syncer.endpoints().slack_mcp : syncer.endpoints().notion_mcp;
  at.port = slack ? syncer.endpoints().slack_port : syncer.endpoints().notion_port;
  at.host = slack ? "localhost" : "127.0.0.1";
  at.limit = syncer.sign_in_limit();
  if (slack) {
    if (!settings.slack || settings.slack->client_id.empty()) return fail(error::NoSlackApp{});
    std::optional<std::string> secret = settings.slack->client_secret;
    // The Connections screen keeps the app's secret in the secret store when it can.
    auto stored = syncer.secrets().get("slack-app:" + settings.slack->client_id);
    // A stored secret replaces the one from the settings. If the store fails or has none, the
    // settings' value stays and the sign-in goes on.
    if (stored && *stored) secret = **stored;
    at.client = OwnClient{settings.slack->client_id, secret};
    at.scopes = slack_scopes();
  }
  auto signed_in = sign_in(syncer.secrets(), syncer.http(), at, open, stop);
  if (!signed_in) return fail(signed_in.error());

  const net::Stop halt{stop, nullptr};
  // Opened without a store because the key depends on the account's name, which isn't known yet. A
  // renewal during these calls therefore lives only in the session until it is fetched below.
  Mcp session(syncer.http(), at.server, at.name, signed_in->tokens, std::nullopt);
  auto tools = session.tools(halt);
  if (!tools) {
    // These two pass through unchanged, so the caller can still tell them by type; other failures
    // are wrapped in a message that the sign-in itself worked.
    if (tools.error().is<error::Expired>() || tools.error().is<error::Stopped>()) return fail(tools.error());
    const std::string inner = tools.error().message();
    return fail(step_failed(
        at.name, slack ? fmt::format("signed in, but Slack's MCP server didn't answer ({}). Only apps made for your "
                                     "workspace or listed in the Slack Marketplace may use it, once a workspace admin "
                                     "approves them",
                                     inner)
                       : fmt::format("signed in, but Notion's MCP server didn't answer ({})", inner)));
  }
  const std::string text = account_text(slack, session, *tools, signed_in->answer, halt);
  const auto workspace = workspace_of(slack, signed_in->answer);

  std::vector<Taken> taken;
  for (const auto& connection : settings.connection) {
    // Only accounts of the same service can clash. One whose tokens are missing or can't be loaded
    // still has its name taken, just without a workspace id.
    if (connection.provider != service) continue;
    Taken account{connection.account, std::nullopt};
    if (auto stored = client::Tokens::load(syncer.secrets(), pemrik_secrets::secret_key(service, connection.account));
        stored && *stored)
      account.workspace = (*stored)->workspace;
    taken.push_back(std::move(account));
  }
  const std::string name =
      account_name(std::string(pemrik_core::unicode::trim(text)), workspace.label, workspace.id, taken);

  // Asks the session and not signed_in, since a renewal may have replaced the refresh token and
  // left the first one useless.
  auto tokens = session.tokens().value_or(signed_in->tokens);
  tokens.workspace = workspace.id;
  if (auto saved = tokens.save(syncer.secrets(), pemrik_secrets::secret_key(service, name)); !saved)
    return fail(saved.error());
  // Reached only after the tokens are saved, so a sign-in that fails earlier leaves the cache as
  // it was.
  pemrik_core::live::clear_cache();
  return name;
}

void install() { services::install(services::Mcp{&connect}); }

}  // namespace pemrik_sync::live::mcp
