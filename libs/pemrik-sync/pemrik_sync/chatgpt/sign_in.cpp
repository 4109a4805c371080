// Signing in with ChatGPT: authorization code with PKCE (S256) and an OpenID ID token, through
// the user's browser and a one-shot listener on 127.0.0.1. The first sign-in on a computer
// registers it with the service, which answers on the callback with this computer's client id.
// Nothing is stored until every check has passed.
#include "pemrik_sync/chatgpt/client.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/chatgpt/callback.hpp"
#include "pemrik_sync/chatgpt/id_token.hpp"
#include "pemrik_sync/chatgpt/random_token.hpp"
#include "pemrik_sync/oauth/listener.hpp"
#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::chatgpt {
namespace {

namespace net = pemrik_core::net;

// The plan scope is requested on each sign-in, whatever allow_plan says; what was granted is read
// from the token answer.
constexpr std::string_view kScope = "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";

// A listener failure as this sign-in's: a stop ends the sign-in, anything else is told as it is.
Error listener_failure(const Error& failure) {
  if (failure.is<error::Stopped>()) return error::ChatGptSignIn{"it was stopped"};
  return failure;
}

}  // namespace

// Runs in two stages. The first prepares the secrets and addresses, opens the browser and serves
// the listener until a callback arrives; the second, `finished`, trades the code for tokens,
// checks them and saves the record. An early return from either stage leaves the stored record as
// it was.
Result<Status> ChatGpt::sign_in(std::string_view name, bool allow_plan, const Opener& open, std::stop_token stop) const {
  auto stored = load(*store_);
  if (!stored) return fail(stored.error());
  // No record, or one that can't be read, becomes an empty one and follows the path of a first
  // sign-in.
  const Credentials before = stored->value_or(Credentials{});
  // A new host id is stored only with the finished record, so a first sign-in that fails gets
  // another id next time.
  const std::string host_id = before.host_id.empty() ? new_host_id() : before.host_id;
  const bool registered = !before.client_id.empty();
  // Being hinted also turns on the account comparison near the end. It holds after drop_tokens
  // too, which leaves the client id and ID token in place.
  const bool hinted = registered && !before.id_token.empty();
  // A computer not yet registered signs in under the build's registration id; without one the
  // service could only refuse, so the browser is not opened at all.
  if (!registered && identity_.registration_client_id.empty()) {
    return fail(error::ChatGptSignIn{"this build of Pemrik has no ChatGPT app registration to sign in with"});
  }

  // Port 0 lets the system choose a free port. Binding comes first because the redirect address
  // needs the number.
  auto listener = oauth::Listener::bind(0);
  if (!listener) return fail(listener_failure(listener.error()));
  const std::uint16_t port = listener->port();
  if (port == 0) return fail(error::Io{{}, "could not resolve to any address"});
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  const std::string redirect_uri = base + "/callback";

  // Each value has its own use: the state and key go into the flow that requests are handled
  // against, the nonce must come back inside the ID token, and the verifier stays here until the
  // token request while only its challenge goes into the address. The 48 bytes give a verifier of
  // 64 characters, within the 43 to 128 that PKCE allows.
  const std::string state = random_token(32);
  const std::string nonce = random_token(32);
  const std::string verifier = random_token(48);
  const std::string key = random_token(16);
  const std::string challenge = oauth::challenge_of(verifier);

  Pairs pairs;
  if (registered) {
    pairs.emplace_back("client_id", before.client_id);
    if (hinted) {
      pairs.emplace_back("id_token_hint", before.id_token);
      if (before.email) pairs.emplace_back("login_hint", *before.email);
    }
  } else {
    pairs.emplace_back("client_id", identity_.registration_client_id);
    pairs.emplace_back("agent_name_hint", std::string(name));
  }
  // Asks for the consent page even when the user has agreed before.
  if (allow_plan) pairs.emplace_back("prompt", "consent");
  pairs.insert(pairs.end(), {{"ext_agent_host_id", host_id},
                             {"response_type", "code"},
                             {"redirect_uri", redirect_uri},
                             {"scope", std::string(kScope)},
                             {"resource", identity_.resource},
                             {"state", state},
                             {"nonce", nonce},
                             {"code_challenge_method", "S256"},
                             {"code_challenge", challenge}});
  auto authorize = net::Url::parse(endpoints_.authorize);
  if (!authorize) return fail(error::ChatGptSignIn{authorize.error().message()});
  for (const auto& [pair_name, value] : pairs)
    if (auto added = authorize->append_query(pair_name, value); !added)
      return fail(error::ChatGptSignIn{added.error().message()});
  const Flow flow{state, key, authorize->text()};

  // The opener gets only the short local address with the key; the long one, which may carry the
  // stored ID token and e-mail, stays in the flow.
  if (auto opened = open(fmt::format("{}/start?k={}", base, key)); !opened)
    return fail(error::ChatGptSignIn{opened.error().message()});

  // Empty means that no callback has come yet; otherwise it holds either the code or the reason
  // the callback failed.
  std::optional<Result<Callback>> result;
  // A request that yields no result is answered and serving goes on. One that yields a result ends
  // it, and the first result is kept.
  const oauth::Handler handler = [&](std::string_view request) {
    Handling handling = handle(request, flow);
    oauth::Handled out{std::move(handling.reply), handling.result.has_value(), false};
    if (handling.result) {
      // The page of a code is sent once the sign-in has ended, saying how it ended.
      out.held = handling.result->has_value();
      if (!result) result = std::move(handling.result);
    }
    return out;
  };
  auto served = oauth::serve(std::move(*listener), kRequestLimit, handler, waits_.browser, stop, waits_.request);
  if (!served) return fail(listener_failure(served.error()));
  if (!served->ended || !result) return fail(error::ChatGptSignIn{"no answer from the browser within 5 minutes"});
  // A failed callback was not held, so there is no page left to answer here.
  if (!result->has_value()) return fail(result->error());

  // Being one function, it brings each failure below back to a single place, where the waiting
  // browser page is told the outcome.
  auto finished = [&]() -> Result<Status> {
    const Callback& callback = **result;
    std::string client_id;
    // The registration id coming back is no registration. With nothing stored, a callback naming
    // "abc" registers "abc"; with "abc" stored, a callback without an id keeps "abc" and one
    // naming "xyz" fails.
    if (callback.client_id && *callback.client_id != identity_.registration_client_id) {
      if (registered && before.client_id != *callback.client_id)
        return fail(error::ChatGptSignIn{"OpenAI answered for a different app registration"});
      client_id = *callback.client_id;
    } else if (registered) {
      client_id = before.client_id;
    } else {
      return fail(error::ChatGptSignIn{"OpenAI didn't register Pemrik on this computer"});
    }

    // The client id is the one settled above, and the redirect address must be the same text as in
    // the authorization request.
    auto tokens = token_request({{"grant_type", "authorization_code"},
                                 {"client_id", client_id},
                                 {"code", callback.code},
                                 {"code_verifier", verifier},
                                 {"redirect_uri", redirect_uri},
                                 {"resource", identity_.resource}},
                                stop);
    if (!tokens) return fail(tokens.error());
    if (!tokens->id_token) return fail(error::ChatGptSignIn{"no ID token came back"});
    // The claims are checked first because that needs no further request; the two fetches for the
    // signing keys follow only for a token that passed.
    auto claims = check_id_token(*tokens->id_token, identity_.issuer, client_id, nonce, unix_now());
    if (!claims) return fail(claims.error());

    auto document = discover(stop);
    if (!document) return fail(document.error());
    if (!document->jwks_uri) return fail(error::Unverified{"OpenAI published no signing keys"});
    auto keys = get(*document->jwks_uri, std::nullopt, stop);
    if (!keys) return fail(keys.error());
    if (keys->status < 200 || keys->status > 299)
      return fail(error::Said{"OpenAI", error_text(keys->status, keys->body)});
    const auto key_set = answer::parse(keys->body);
    if (!key_set) return fail(answer::unreadable("OpenAI"));
    if (auto verified = verify_rs256(*tokens->id_token, *key_set); !verified) return fail(verified.error());

    // The comparison waits until the signature is verified, since the subject proves nothing
    // before that.
    if (hinted && !before.subject.empty() && before.subject != claims->subject)
      return fail(error::ChatGptSignIn{"a different ChatGPT account signed in \u2014 sign out first to use another"});
    // Without a stated lifetime one hour is assumed: at 1000 the token is taken to expire at 4600.
    const std::int64_t expires_at = unix_now() + tokens->expires_in.value_or(3600);
    // A record with an empty refresh token would count as signed out as soon as it was saved.
    if (!tokens->refresh_token || tokens->refresh_token->empty())
      return fail(error::ChatGptSignIn{"no refresh token came back"});

    // When the answer names no scopes the list stays empty, and the status then reports the plan
    // as not usable.
    Credentials record{client_id,
                       host_id,
                       claims->email,
                       claims->subject,
                       *tokens->id_token,
                       tokens->access_token,
                       *tokens->refresh_token,
                       expires_at,
                       tokens->scope ? pemrik_core::unicode::split_white_space(*tokens->scope)
                                     : std::vector<std::string>()};
    if (auto saved = save(*store_, record); !saved) return fail(saved.error());
    return Status{true, record.email, record.can_use_plan()};
  };
  // The outcome, including a failed save, is known before the page is sent, so the browser and the
  // caller are told the same result.
  auto outcome = finished();
  if (served->held) served->held->answer(outcome ? oauth::page(200, kSignedInPage) : failure_page(outcome.error().message()));
  return outcome;
}

}  // namespace pemrik_sync::chatgpt
