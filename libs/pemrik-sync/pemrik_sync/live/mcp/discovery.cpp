/*
 * Finds a server's OAuth endpoints, obtains a client registration and sends token requests.
 * Discovery goes from the server to its issuer and on to the issuer's metadata, and the endpoints
 * found there feed registration and the token requests. The secret store is the shared state:
 * registration writes the client under a key made from the server address, and a token request can
 * remove it when the server refuses that client. Addresses are checked for security before
 * endpoints are returned and again before a grant is sent.
 */
#include "pemrik_sync/live/mcp/discovery.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::mcp::client {

namespace net = pemrik_core::net;
using nlohmann::json;

namespace {

bool success(int status) { return status >= 200 && status <= 299; }

// "{scheme}://{host}" and ":{port}" when it isn't the scheme's own.
std::optional<std::string> origin_of(const net::Url& url) {
  const std::string scheme = url.scheme();
  std::string out = scheme + "://" + url.host();
  const auto port = url.port();
  // The usual port is left out, so https on 443 has no port in its origin while 8443 is written as
  // ":8443".
  const bool own = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
  if (port && !own) out += fmt::format(":{}", *port);
  return out;
}

// Recognizes refusals that repeating the request can't cure. Callers report them as Expired, which
// is kept apart from other service errors.
bool dead_grant(const json& answer) {
  if (!answer.is_object()) return false;
  const auto found = answer.find("error");
  if (found == answer.end() || !found->is_string()) return false;
  const auto& code = found->get_ref<const std::string&>();
  return code == "invalid_grant" || code == "invalid_refresh_token" || code == "token_revoked" ||
         code == "token_expired";
}

// The longest answer read as an OAuth refusal when checking a stored client.
constexpr std::size_t kLongestRefusal = 64 * 1024;

// Matches the one code that speaks of the client rather than the grant; it decides whether a
// stored registration is dropped.
bool refused_client(const json& answer) {
  if (!answer.is_object()) return false;
  const auto found = answer.find("error");
  return found != answer.end() && found->is_string() && found->get_ref<const std::string&>() == "invalid_client";
}

// The value of a form's field.
std::string_view field(const Form& form, std::string_view name) {
  // The first field of that name wins, and a missing one gives an empty view. The view points into
  // the form, so the form must outlive it.
  for (const auto& [key, value] : form)
    if (key == name) return value;
  return {};
}

Error said(std::string_view name, int status, std::string_view body) {
  return error::Service{fmt::format("{} said: {}", name, oauth::error_text(static_cast<std::uint16_t>(status), body))};
}

// Whether the authorization server still knows a stored client, asked without the user: the
// token request of the authorization-code grant with the client's id (and secret), a fresh
// verifier and a code the server never issued. The server authenticates the client before
// it looks at the code, so it refuses a client it doesn't know as invalid_client and a code
// it never issued, for a client it knows, as invalid_grant. Only an answer naming
// invalid_client says the client is gone; any other answer, or none, keeps it, as before.
Result<bool> still_registered(const net::Client& http, const AuthServer& auth, std::string_view server,
                              const Registration& known, const net::Stop& stop) {
  auto url = net::Url::parse(auth.token_endpoint);
  if (!url) return true;
  // The code and the code_verifier come from separate pkce() calls. The first is used merely as
  // random text in the place of a code.
  Form form{{"grant_type", "authorization_code"}, {"code", oauth::pkce().verifier},
            {"redirect_uri", known.redirect_uri},  {"client_id", known.client_id},
            {"code_verifier", oauth::pkce().verifier}, {"resource", std::string(server)}};
  if (known.client_secret) form.emplace_back("client_secret", *known.client_secret);
  net::Request request(std::move(*url), net::Method::Post);
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
  request.headers.push_back({"Accept", "application/json", false});
  request.body = net::form_body(form);
  auto reply = http.send(request, stop);
  if (!reply) {
    // Only a stop by the caller is passed on as an error. Other transport failures say nothing
    // about the client, so the stored one is kept.
    if (auto failed = error::unreachable("", reply.error()); failed.is<error::Stopped>()) return fail(std::move(failed));
    return true;
  }
  // An OAuth error answer is a few members; anything much longer is not one.
  if (reply->body.size() > kLongestRefusal) return true;
  auto answer = pemrik_core::filing::json_stream::parse(reply->body);
  // The status is not consulted: only a readable body naming invalid_client counts as a refusal.
  return !answer || !refused_client(*answer);
}

}  // namespace

// The well-known part goes between the host and the path, as the OAuth metadata standards ask. A
// server path of /mcp gives /.well-known/{suffix}/mcp first and then the form without the path; a
// bare host gives just the second. Trailing slashes are removed so that they don't make a separate
// address.
std::vector<std::string> well_known(std::string_view address, std::string_view suffix) {
  auto url = net::Url::parse(address);
  if (!url) return {};
  const auto origin = origin_of(*url);
  if (!origin) return {};
  std::string path = url->path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::vector<std::string> out;
  if (!path.empty()) out.push_back(fmt::format("{}/.well-known/{}{}", *origin, suffix, path));
  out.push_back(fmt::format("{}/.well-known/{}", *origin, suffix));
  return out;
}

// A bad address, a failed request, a status outside 200 to 299 and an unreadable body all give
// none, so a caller can simply go on to its next address.
std::optional<json> get_json(const net::Client& http, std::string_view address, const net::Stop& stop) {
  auto url = net::Url::parse(address);
  if (!url) return std::nullopt;
  net::Request request(std::move(*url));
  request.headers.push_back({"Accept", "application/json", false});
  auto reply = http.send(request, stop);
  if (!reply || !success(reply->status)) return std::nullopt;
  return answer::parse(reply->body);
}

// An address that can't be parsed is refused in the same way as one that may not receive a secret.
Status secure_address(std::string_view address, std::string_view name) {
  auto url = net::Url::parse(address);
  if (url && net::may_receive_secret(*url)) return {};
  return fail(error::SignInAt{std::string(name),
                              fmt::format("{} named a sign-in address that isn't secure ({})", name, address)});
}

// Works in two stages: the server's resource metadata names the issuer, and the issuer's own
// metadata names the endpoints.
Result<AuthServer> discover(std::string_view server, std::string_view name, const net::Client& http,
                            const net::Stop& stop) {
  std::optional<std::string> issuer;
  for (const auto& address : well_known(server, "oauth-protected-resource")) {
    const auto document = get_json(http, address, stop);
    if (!document) continue;
    // The first readable document ends the search, even if it names no authorization server; the
    // issuer then falls back to the server's own origin. Of several servers named, the first is
    // taken.
    if (document->is_object()) {
      const auto servers = document->find("authorization_servers");
      if (servers != document->end() && servers->is_array() && !servers->empty() && servers->front().is_string())
        issuer = servers->front().get<std::string>();
    }
    break;
  }
  if (!issuer) {
    auto url = net::Url::parse(server);
    if (!url) return fail(error::SignInAt{std::string(name), url.error().message()});
    issuer = origin_of(*url);
  }
  // The issuer came from the network, so it is checked before anything is asked of it.
  if (auto secure = secure_address(*issuer, name); !secure) return fail(secure.error());
  auto addresses = well_known(*issuer, "oauth-authorization-server");
  // The OAuth addresses are tried before the OpenID ones. An issuer with a path gives four
  // addresses in all, a bare host two.
  for (auto& address : well_known(*issuer, "openid-configuration")) addresses.push_back(std::move(address));
  for (const auto& address : addresses) {
    const auto document = get_json(http, address, stop);
    if (!document) continue;
    auto auth = auth_server_from(*document);
    // A document that lacks what is needed is passed over, and the next address is tried.
    if (!auth) continue;
    // Here an insecure endpoint ends discovery at once; the remaining addresses are not tried in
    // its place.
    for (const auto* named : {&auth->authorization_endpoint, &auth->token_endpoint})
      if (auto secure = secure_address(*named, name); !secure) return fail(secure.error());
    if (auth->registration_endpoint)
      if (auto secure = secure_address(*auth->registration_endpoint, name); !secure) return fail(secure.error());
    return std::move(*auth);
  }
  return fail(error::SignInAt{std::string(name),
                              fmt::format("{} didn't say where to sign in (no authorization server metadata)", name)});
}

// Reuses the stored client when it was registered for the same redirect address and the server
// hasn't refused it; otherwise registers a new one and stores it under the same key.
Result<Registration> register_client(const pemrik_secrets::SecretStore& store, std::string_view server,
                                     const net::Client& http, const AuthServer& auth, std::string_view redirect,
                                     std::string_view name, const net::Stop& stop) {
  const std::string key = registration_key(server);
  auto item = store.get(key);
  if (!item) return fail(item.error());
  if (*item) {
    // An unreadable item or one for another redirect address is not deleted here. It is simply
    // replaced once the new registration is stored.
    if (auto known = registration_from_text(**item); known && known->redirect_uri == redirect) {
      auto kept = still_registered(http, auth, server, *known, stop);
      if (!kept) return fail(kept.error());
      if (*kept) return std::move(*known);
      // The server has forgotten the client: it is dropped and registered again now, before
      // the browser would open on a client the server can't send back.
      if (auto forgotten = forget_client(store, server, known->client_id); !forgotten) return fail(forgotten.error());
    }
  }
  // Reached only when a new client is needed, so a server without a registration endpoint still
  // works with a stored one.
  if (!auth.registration_endpoint)
    return fail(error::SignInAt{std::string(name), fmt::format("{} doesn't let apps register themselves", name)});
  auto url = net::Url::parse(*auth.registration_endpoint);
  if (!url) return fail(error::Unreachable{std::string(name), url.error().message()});
  nlohmann::ordered_json body;
  body["client_name"] = "Pemrik";
  body["grant_types"] = {"authorization_code", "refresh_token"};
  // The braces make a JSON list of one, which this member must be even for a single address.
  body["redirect_uris"] = {std::string(redirect)};
  body["response_types"] = {"code"};
  // Asks for a public client, one that proves itself without a secret. A server may still issue a
  // secret, so the answer is checked for one below.
  body["token_endpoint_auth_method"] = "none";
  net::Request request(std::move(*url), net::Method::Post);
  request.headers.push_back({"Content-Type", "application/json", false});
  request.headers.push_back({"Accept", "application/json", false});
  request.body = body.dump();
  auto reply = http.send(request, stop);
  if (!reply) return fail(error::unreachable(name, reply.error()));
  if (!success(reply->status)) {
    return fail(error::SignInAt{
        std::string(name),
        "registering Pemrik failed: " + oauth::error_text(static_cast<std::uint16_t>(reply->status), reply->body)});
  }
  auto read = answer::read(reply->body, name);
  if (!read) return fail(read.error());
  const json answer = std::move(*read);
  // The object test comes first so that the lookup runs only on an object; the same test in the
  // next condition keeps id from being read otherwise.
  const auto id = answer.is_object() ? answer.find("client_id") : answer.end();
  if (!answer.is_object() || id == answer.end() || !id->is_string())
    return fail(error::SignInAt{std::string(name), fmt::format("{} registered Pemrik without a client id", name)});
  Registration registration{id->get<std::string>(), std::nullopt, std::string(redirect)};
  if (const auto secret = answer.find("client_secret"); secret != answer.end() && secret->is_string())
    registration.client_secret = secret->get<std::string>();
  // A client that can't be stored counts as a failure, even though the server has already accepted
  // it.
  if (auto stored = store.set(key, to_text(registration)); !stored) return fail(stored.error());
  return registration;
}

// Removes the stored client only if its id is the one refused. If A is refused while B is already
// stored, B stays and the answer is false, so a late refusal can't undo a newer registration.
Result<bool> forget_client(const pemrik_secrets::SecretStore& store, std::string_view server, std::string_view client_id) {
  const std::string key = registration_key(server);
  auto item = store.get(key);
  if (!item) return fail(item.error());
  if (!*item) return false;
  const auto known = registration_from_text(**item);
  if (!known || known->client_id != client_id) return false;
  if (auto removed = store.remove(key); !removed) return fail(removed.error());
  return true;
}

// Sends one grant and sorts the outcome: Expired when the sign-in is no longer accepted, a service
// error with the server's words for other refusals, and otherwise the parsed answer. Passing null
// for registrations leaves the stored client untouched.
Result<json> token_request(const net::Client& http, std::string_view endpoint, const Form& form, std::string_view name,
                           const net::Stop& stop, const pemrik_secrets::SecretStore* registrations) {
  // Checked before the request is built, because the form can carry codes, refresh tokens and a
  // client secret.
  if (auto secure = secure_address(endpoint, name); !secure) return fail(secure.error());
  auto url = net::Url::parse(endpoint);
  if (!url) return fail(error::Unreachable{std::string(name), url.error().message()});
  net::Request request(std::move(*url), net::Method::Post);
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
  request.headers.push_back({"Accept", "application/json", false});
  request.body = net::form_body(form);
  auto reply = http.send(request, stop);
  if (!reply) return fail(error::unreachable(name, reply.error()));
  auto read = answer::parse(reply->body);
  if (!read) {
    // An unreadable body still has a meaning by its status: a success is an unreadable answer, 401
    // is an expired sign-in, and the rest is reported as the server's refusal.
    if (success(reply->status)) return fail(answer::unreadable(name));
    if (reply->status == 401) return fail(error::Expired{std::string(name)});
    return fail(said(name, reply->status, reply->body));
  }
  const json answer = std::move(*read);
  // A server that lost the registration refuses the client itself: every later grant would be
  // refused the same way, so the next sign-in registers again.
  if (registrations && refused_client(answer)) {
    // The form must carry the same server address under "resource" that the client was registered
    // with, since the store key is made from it. If nothing matches or the store fails, the
    // ordinary checks below decide.
    auto forgotten = forget_client(*registrations, field(form, "resource"), field(form, "client_id"));
    if (forgotten && *forgotten) return fail(error::Expired{std::string(name)});
  }
  if (!success(reply->status)) {
    if (dead_grant(answer) || reply->status == 401) return fail(error::Expired{std::string(name)});
    return fail(said(name, reply->status, reply->body));
  }
  if (answer.is_object()) {
    // Some services, Slack among them, report failure with status 200 and ok set to false. With
    // the error token_revoked that becomes Expired; without this check it would pass as a token
    // answer. An answer that has no ok member is accepted.
    const auto ok = answer.find("ok");
    if (ok != answer.end() && ok->is_boolean() && !ok->get<bool>()) {
      if (dead_grant(answer)) return fail(error::Expired{std::string(name)});
      return fail(said(name, reply->status, reply->body));
    }
  }
  return answer;
}

}  // namespace pemrik_sync::live::mcp::client
