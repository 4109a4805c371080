// Connecting accounts: Google and Spotify through the system browser (PKCE and a loopback
// listener), Slack and Notion through their hosted MCP sign-ins, Telegram from a finished
// sign-in and WhatsApp from the desktop app's data. Each stores the account's long-lived
// secret and ends in `remember`.
#include "pemrik_sync/syncer.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/chatgpt/random_token.hpp"
#include "pemrik_sync/google/google.hpp"
#include "pemrik_sync/oauth/listener.hpp"
#include "pemrik_sync/oauth/reply.hpp"
#include "pemrik_sync/settings_change.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/whatsapp_mac.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/net/url.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync {
namespace {

namespace net = pemrik_core::net;
using pemrik_core::config::Config;
using pemrik_core::config::Connection;

// Put before a row's `scope` in `connect_google`. The joined text is both requested and later
// looked for in the grant, so the two uses share one spelling.
constexpr std::string_view kGoogleScopes = "https://www.googleapis.com/auth";
constexpr std::string_view kNoAnswer = "no answer from the browser within 5 minutes";

struct GooglePart {
  std::string_view part;
  std::string_view scope;
};
// The refusal for an unknown part in `connect_google` spells these names out by hand, so a new row
// needs that sentence changed as well.
constexpr GooglePart kGoogle[] = {{"gmail", "/gmail.readonly"},
                                  {"drive", "/drive.readonly"},
                                  {"calendar", "/calendar.readonly"},
                                  {"contacts", "/contacts.readonly"},
                                  {"youtube", "/youtube.readonly"}};

// All of `scopes` are requested for a part, but only `deciding` is looked for in the grant. For
// example, "library" counts as connected once `user-library-read` is granted, even when
// `user-follow-read` is not.
struct SpotifyPart {
  std::string_view part;
  std::vector<std::string_view> scopes;
  std::string_view deciding;
};
// The table is built on the first call and lives until the program ends, so the views and
// iterators callers take from it stay valid.
const std::vector<SpotifyPart>& spotify_parts() {
  static const std::vector<SpotifyPart> parts = {
      {"listening", {"user-read-recently-played"}, "user-read-recently-played"},
      {"library", {"user-library-read", "user-follow-read"}, "user-library-read"},
      {"playlists", {"playlist-read-private", "playlist-read-collaborative"}, "playlist-read-private"},
      {"top", {"user-top-read"}, "user-top-read"},
  };
  return parts;
}

// What may be chosen by name, not what an empty choice gives: `connect_telegram` then takes chats
// and groups, so channels have to be asked for.
const std::vector<std::string_view> kTelegramParts = {"chats", "groups", "channels"};
// As with Telegram, an empty choice means chats and groups; "background" is connected only when
// named.
const std::vector<std::string_view> kWhatsAppParts = {"chats", "groups", "background"};

// Compares with `==`, so a list of strings can be searched for a `string_view` and the other way
// round without building a string.
template <typename List, typename T> bool contains(const List& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Each connect method runs this before it opens a browser, finishes a sign-in or stores anything,
// so an unknown vault is refused with no trace left.
Status check_vault(const Config& settings, std::string_view vault) {
  if (!settings.vault_for(vault)) return fail(pemrik_core::Error(pemrik_core::error::UnknownVault{std::string(vault)}));
  return {};
}

// What `remember` would refuse, asked before a secret is stored, so a refused connect leaves
// the secret store as it was.
Status connected_elsewhere(const pemrik_core::Drive& drive, std::string_view provider, std::string_view account,
                           std::string_view vault) {
  // The settings are read again instead of taken from the caller, whose copy may be minutes old
  // after a browser sign-in. A connection recorded in the meantime is then seen here.
  auto settings = read_settings(drive);
  if (!settings) return fail(settings.error());
  // Finding the account in the same vault is no refusal: connecting it again there is how a
  // sign-in is renewed, and `remember` replaces the record.
  if (const auto* existing = settings->connection_for(provider, account); existing && existing->vault != vault) {
    return fail(error::Service{fmt::format(
        "This account is already connected in {}. Use Move to vault in Connections to move its data first.",
        existing->vault)});
  }
  return {};
}

// Absent text gives an empty list. The grant checks read an empty list as "everything asked for
// was granted", because a token reply may leave the scope out when it equals the request.
std::vector<std::string> words(std::optional<std::string> text) {
  return text ? pemrik_core::unicode::split_white_space(*text) : std::vector<std::string>();
}

// The authorize address: the endpoint with the pairs appended, or the parser's refusal.
Result<std::string> authorize_address(std::string_view endpoint,
                                      const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto address = net::Url::parse(endpoint);
  if (!address) return fail(address.error());
  for (const auto& [name, value] : pairs) {
    if (auto added = address->append_query(name, value); !added) return fail(added.error());
  }
  return address->text();
}

// Opens the browser on the address and waits for its redirect on the listener.
Result<std::string> through_browser(oauth::Listener listener, std::string_view address, std::string_view path,
                                    std::string_view state, const services::OpenBrowser& open,
                                    std::chrono::milliseconds limit, std::stop_token stop,
                                    const std::function<Error(std::string)>& sign_in_failed) {
  // The listener arrives already bound, so the port is open before the browser can be sent back to
  // it. `sign_in_failed` wraps each message in the provider's own error type.
  if (auto opened = open(address); !opened) {
    return fail(sign_in_failed("couldn't open the browser: " + opened.error().message()));
  }
  auto answer = oauth::wait_for_code(std::move(listener), path, state, limit, stop);
  // The answer is unwrapped in layers. A failed wait, such as a stop, is passed on unchanged; an
  // empty answer means the limit ran out; what remains is either a refusal or a code. The
  // `std::get` at the end depends on the refusal having returned before it.
  if (!answer) return fail(answer.error());
  if (!*answer) return fail(sign_in_failed(std::string(kNoAnswer)));
  if (const auto* refused = std::get_if<oauth::Refusal>(&**answer)) return fail(sign_in_failed(refused->text));
  return std::get<oauth::Code>(**answer).value;
}

Error spotify_failed(std::string message) { return error::SignInAt{"Spotify", std::move(message)}; }
// Adds Spotify's name to a network failure and keeps its `timed_out` flag. A stop passes through
// unchanged, so that a cancel by the user is not reported as Spotify being unreachable.
Error spotify_unreachable(const Error& failure) {
  if (failure.is<error::Stopped>()) return failure;
  if (const auto* network = failure.get_if<error::Network>())
    return error::Unreachable{"Spotify", network->message, network->timed_out};
  return failure;
}

// A missing key and a value that is not a string, such as null, both give an empty string, which
// the caller takes as "not told" and moves on to its next choice.
std::string one_line(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return pemrik_core::filing::doc::one_line(found->get<std::string>());
}

}  // namespace

Result<std::vector<std::string>> chosen(const std::vector<std::string>& parts,
                                        const std::vector<std::string_view>& offered, std::string_view provider) {
  std::vector<std::string> out;
  if (parts.empty()) {
    out.assign(offered.begin(), offered.end());
    return out;
  }
  // One part that is not offered refuses the whole choice. Repeats are dropped at their later
  // places: "top", "library", "top" gives "top", "library".
  for (const auto& part : parts) {
    if (!contains(offered, std::string_view(part))) {
      return fail(error::SignInAt{std::string(provider),
                                  fmt::format("{} can bring in {} \u2014 not {}", provider, fmt::join(offered, ", "),
                                              pemrik_core::error::quote(part))});
    }
    if (!contains(out, part)) out.push_back(part);
  }
  return out;
}

// Works in a fixed order: checks, browser, code exchange, account and grant, secret, record.
// Nothing is stored until a refresh token, an email and at least one granted part are in hand, so
// any earlier failure leaves the secrets and settings as they were.
Result<Connection> Syncer::connect_google(std::string_view vault, const std::vector<std::string>& parts,
                                          std::optional<std::chrono::year_month_day> since,
                                          const services::OpenBrowser& open, std::stop_token stop) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  const auto app = google::google_app(*settings);
  if (!app) return fail(error::NoGoogleApp{});
  if (auto ok = check_vault(*settings, vault); !ok) return fail(ok.error());

  // These two lists run in parallel: `scopes[i]` belongs to `wanted[i]`, and the grant check below
  // relies on it. A repeated part is skipped before either list grows, so "gmail", "drive",
  // "gmail" gives two entries in both.
  std::vector<std::string> wanted;
  std::vector<std::string> scopes;
  for (const auto& part : parts) {
    const auto row = std::find_if(std::begin(kGoogle), std::end(kGoogle), [&](const auto& r) { return r.part == part; });
    if (row == std::end(kGoogle)) {
      return fail(error::SignIn{fmt::format("Google can bring in gmail, drive, calendar, contacts, youtube \u2014 not {}",
                                            pemrik_core::error::quote(part))});
    }
    if (contains(wanted, part)) continue;
    wanted.push_back(part);
    scopes.push_back(fmt::format("{}{}", kGoogleScopes, row->scope));
  }
  // An empty choice is refused here, whereas Spotify, Telegram and WhatsApp fall back to a default
  // set.
  if (wanted.empty()) {
    return fail(error::SignIn{"choose what to bring in: Gmail, Google Drive, Calendar, Contacts or YouTube"});
  }

  // Port 0 lets the system pick a free port, so the redirect can only be written after the bind,
  // from `listener->port()`.
  auto listener = oauth::Listener::bind(0);
  if (!listener) return fail(listener.error());
  const std::string redirect = fmt::format("http://127.0.0.1:{}", listener->port());
  // The challenge goes out in the address, while the verifier stays here until the code exchange.
  // Google compares the two, so both must come from this one pair.
  const auto pair = oauth::pkce();
  const std::string state = chatgpt::random_token(16);
  // `openid email` makes Google send the id token that names the account. Offline access together
  // with the consent prompt brings a refresh token even when the user has allowed the app before;
  // without one the connect is refused further down. With `include_granted_scopes` the grant may
  // also list scopes from earlier sign-ins, which the check below ignores.
  auto address = authorize_address(
      endpoints().google_auth,
      {{"client_id", app->client_id},
       {"redirect_uri", redirect},
       {"response_type", "code"},
       {"scope", fmt::format("openid email {}", fmt::join(scopes, " "))},
       {"code_challenge", pair.challenge},
       {"code_challenge_method", "S256"},
       {"state", state},
       {"access_type", "offline"},
       {"prompt", "select_account consent"},
       {"include_granted_scopes", "true"}});
  if (!address) return fail(error::SignIn{address.error().message()});
  auto code = through_browser(std::move(*listener), *address, "/", state, open, sign_in_limit_, stop,
                              [](std::string message) { return Error(error::SignIn{std::move(message)}); });
  if (!code) return fail(code.error());

  // `redirect` must be the same text that was sent in the authorize address, or Google rejects the
  // code.
  auto reply = oauth::post_form(http(), endpoints().google_token,
                                {{"code", *code},
                                 {"client_id", app->client_id},
                                 {"client_secret", app->client_secret},
                                 {"redirect_uri", redirect},
                                 {"grant_type", "authorization_code"},
                                 {"code_verifier", pair.verifier}},
                                stop);
  if (!reply) return fail(reply.error());
  if (reply->status < 200 || reply->status > 299) return fail(error::SignIn{oauth::google_error(*reply)});
  auto tokens = oauth::read_token_response(reply->body, oauth::google_undecodable);
  if (!tokens) return fail(tokens.error());
  // Only the refresh token is kept. The access token of this reply is not stored, so without a
  // refresh token later runs would have nothing to sign in with.
  if (!tokens->refresh_token) return fail(error::SignIn{"Google didn't return a long-lived sign-in; try again"});
  // The email becomes both the account name and part of the secret's key, so a missing id token or
  // one without an email ends the connect.
  const auto email = tokens->id_token ? oauth::email_from_id_token(*tokens->id_token) : std::nullopt;
  if (!email) return fail(error::SignIn{"Google didn't say which account signed in"});

  // The user can untick boxes on the consent page, so the parts are cut down to what was granted.
  // With Gmail and Drive wanted and only the Drive scope granted, `connected` holds just "drive".
  const auto granted = words(tokens->scope);
  std::vector<std::string> connected;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (granted.empty() || contains(granted, scopes[i])) connected.push_back(wanted[i]);
  }
  if (connected.empty()) {
    return fail(error::SignIn{"Google didn't allow reading any of it \u2014 tick the boxes on the consent page"});
  }

  // Has to come before the `set` below, which would otherwise replace the secret of an account
  // that belongs to another vault.
  if (auto ok = connected_elsewhere(drive(), "google", *email, vault); !ok) return fail(ok.error());
  // The secret is written before the record, so a failed write never leaves a new connection that
  // has no secret.
  if (auto stored = secrets().set(pemrik_secrets::secret_key("google", *email), *tokens->refresh_token); !stored) {
    return fail(stored.error());
  }

  Connection connection;
  connection.provider = "google";
  connection.account = *email;
  connection.vault = std::string(vault);
  connection.services = connected;
  if (since) connection.since = day_text(*since);
  // Connecting again keeps the earlier live choices, limited to parts still connected. A first
  // connect reads Gmail and Drive live. If "drive" alone was live and Gmail is now added, Gmail is
  // not made live by this.
  if (const auto* existing = settings->connection_for("google", *email)) {
    for (const auto& part : existing->live) {
      if (contains(connected, part)) connection.live.push_back(part);
    }
  } else {
    for (std::string_view part : {"gmail", "drive"}) {
      if (contains(connected, part)) connection.live.emplace_back(part);
    }
  }
  // Set only when Gmail is live. An earlier number is carried over; otherwise 0 is recorded
  // explicitly instead of leaving the field unset.
  if (contains(connection.live, std::string_view("gmail"))) {
    const auto* existing = settings->connection_for("google", *email);
    connection.recent_days = existing && existing->recent_days ? *existing->recent_days : 0;
  }
  return remember(std::move(connection));
}

// Follows the order of `connect_google`, with two more steps: the profile is fetched to learn who
// signed in, and a name for the account is settled from it. The secret's key needs that name, so
// storing comes last.
Result<Connection> Syncer::connect_spotify(std::string_view vault, const std::vector<std::string>& parts,
                                           std::optional<std::string> account, const services::OpenBrowser& open,
                                           std::stop_token stop) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (!settings->spotify) return fail(error::NoSpotifyApp{});
  const std::string client_id = settings->spotify->client_id;
  if (auto ok = check_vault(*settings, vault); !ok) return fail(ok.error());
  std::vector<std::string_view> offered;
  for (const auto& row : spotify_parts()) offered.push_back(row.part);
  auto wanted = chosen(parts, offered, "Spotify");
  if (!wanted) return fail(wanted.error());
  std::vector<std::string> scopes;
  for (const auto& part : *wanted) {
    for (const auto& row : spotify_parts()) {
      if (row.part != part) continue;
      for (const auto scope : row.scopes) {
        if (!contains(scopes, scope)) scopes.emplace_back(scope);
      }
    }
  }
  // Requested whatever the parts, for the profile read below. It decides no part, so going without
  // it costs only the email, and the label falls back to the id or display name.
  scopes.emplace_back("user-read-email");

  // The port is set by the endpoints, not picked by the system, so another program may hold it;
  // the refusal therefore names the port to free.
  auto listener = oauth::Listener::bind(endpoints().spotify_port);
  if (!listener) {
    return fail(spotify_failed(fmt::format("Pemrik waits for Spotify's answer at 127.0.0.1:{}, but couldn't listen "
                                           "there ({}) \u2014 close whatever uses that port and try again",
                                           endpoints().spotify_port, listener.error().message())));
  }
  const std::string redirect = fmt::format("http://127.0.0.1:{}/callback", listener->port());
  const auto pair = oauth::pkce();
  const std::string state = chatgpt::random_token(16);
  // `show_dialog` makes Spotify ask for approval even from a user who approved earlier, which
  // gives a chance to notice or change the account.
  auto address = authorize_address(endpoints().spotify_auth, {{"client_id", client_id},
                                                              {"response_type", "code"},
                                                              {"redirect_uri", redirect},
                                                              {"code_challenge_method", "S256"},
                                                              {"code_challenge", pair.challenge},
                                                              {"scope", fmt::format("{}", fmt::join(scopes, " "))},
                                                              {"state", state},
                                                              {"show_dialog", "true"}});
  if (!address) return fail(spotify_failed(address.error().message()));
  auto code = through_browser(std::move(*listener), *address, "/callback", state, open, sign_in_limit_, stop,
                              spotify_failed);
  if (!code) return fail(code.error());

  // No client secret is sent: in this flow the verifier proves that the exchange comes from
  // whoever opened the address. The redirect must again match the one sent there.
  auto reply = oauth::post_form(http(), endpoints().spotify_token,
                                {{"grant_type", "authorization_code"},
                                 {"code", *code},
                                 {"redirect_uri", redirect},
                                 {"client_id", client_id},
                                 {"code_verifier", pair.verifier}},
                                stop);
  if (!reply) return fail(spotify_unreachable(reply.error()));
  if (reply->status < 200 || reply->status > 299) {
    return fail(spotify_failed(oauth::error_text(static_cast<std::uint16_t>(reply->status), reply->body)));
  }
  auto tokens = oauth::read_token_response(reply->body, [](std::string) { return answer::unreadable("Spotify"); });
  if (!tokens) return fail(tokens.error());
  if (!tokens->refresh_token) return fail(spotify_failed("Spotify didn't return a long-lived sign-in; try again"));
  const auto granted = words(tokens->scope);
  std::vector<std::string> connected;
  for (const auto& part : *wanted) {
    // The row is used without a check for the end because `chosen` let through only names taken
    // from this same table.
    const auto row = std::find_if(spotify_parts().begin(), spotify_parts().end(),
                                  [&](const auto& r) { return r.part == part; });
    if (granted.empty() || contains(granted, row->deciding)) connected.push_back(part);
  }
  if (connected.empty()) return fail(spotify_failed("Spotify didn't allow reading any of it"));

  const std::string me = endpoints().spotify_api + "/v1/me";
  // The access token travels to this address in a header, so the address is checked before a
  // request is built; a refused one ends the connect with the token unsent.
  if (!url::safe_for_secrets(me)) return fail(error::Service{url::unsafe_for_secrets(me)});
  auto me_address = net::Url::parse(me);
  if (!me_address) return fail(spotify_unreachable(google::network(me_address.error())));
  net::Request request(std::move(*me_address));
  request.headers.push_back({"Authorization", "Bearer " + tokens->access_token, true});
  auto profile_reply = http().send(request, net::Stop{stop, nullptr});
  if (!profile_reply) return fail(spotify_unreachable(google::network(profile_reply.error())));
  if (profile_reply->status < 200 || profile_reply->status > 299) {
    return fail(spotify_failed(fmt::format(
        "Spotify didn't say who signed in ({})",
        oauth::error_text(static_cast<std::uint16_t>(profile_reply->status), profile_reply->body))));
  }
  auto read_profile = answer::read(profile_reply->body, "Spotify");
  if (!read_profile) return fail(read_profile.error());
  const nlohmann::json profile = std::move(*read_profile);
  // May be empty when the profile has no text id. That alone does not stop the connect, and the
  // empty value is passed on to the lookups below.
  const std::string user_id = profile.is_object() ? one_line(profile, "id") : std::string();
  std::string label;
  // The first key with a usable value wins. A profile with a null email and the id "u1" gives the
  // label "u1".
  for (const char* key : {"email", "id", "display_name"}) {
    if (label.empty() && profile.is_object()) label = one_line(profile, key);
  }
  if (label.empty()) return fail(spotify_failed("Spotify didn't say who signed in"));

  const auto spotify = services::spotify();
  // A name given by the caller wins, and one of only spaces counts as not given. Otherwise three
  // sources are tried in turn, each only while the name is still empty: a known account, an export
  // folder, then an unused name made with the label. The first two may find nothing.
  std::string name = account ? std::string(pemrik_core::unicode::trim(*account)) : std::string();
  if (name.empty()) {
    // All three functions are checked before the first is called, so a build without them fails at
    // once and not halfway through the search.
    if (!spotify.known_account || !spotify.export_folder || !spotify.unused_account) {
      return fail(services::not_built("Spotify"));
    }
    if (auto known = spotify.known_account(drive(), *settings, vault, user_id); !known) {
      return fail(known.error());
    } else if (*known) {
      name = **known;
    }
    if (name.empty()) {
      auto folder = spotify.export_folder(drive(), *settings, vault, user_id);
      if (!folder) return fail(folder.error());
      if (*folder) name = **folder;
    }
    if (name.empty()) {
      auto unused = spotify.unused_account(drive(), *settings, vault, label, user_id);
      if (!unused) return fail(unused.error());
      name = *unused;
    }
  }
  // Can be asked only now, since the name it looks up was settled just above.
  if (auto ok = connected_elsewhere(drive(), "spotify", name, vault); !ok) return fail(ok.error());
  if (!spotify.remember_user) return fail(services::not_built("Spotify"));
  // Done before the secret is stored, so a failure here leaves the secret store unchanged.
  if (auto remembered = spotify.remember_user(drive(), vault, name, user_id); !remembered) {
    return fail(remembered.error());
  }
  if (auto stored = secrets().set(pemrik_secrets::secret_key("spotify", name), *tokens->refresh_token); !stored) {
    return fail(stored.error());
  }
  Connection connection;
  connection.provider = "spotify";
  connection.account = name;
  connection.vault = std::string(vault);
  connection.services = connected;
  return remember(std::move(connection));
}

// Slack and Notion differ only in the flag, the names and the single part, which is both connected
// and read live. `mcp.connect` does the whole sign-in and returns the account name; no secret is
// stored in this method itself.
Result<Connection> Syncer::connect_mcp(std::string_view vault, bool slack, const services::OpenBrowser& open,
                                       std::stop_token stop) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (auto ok = check_vault(*settings, vault); !ok) return fail(ok.error());
  const auto mcp = services::mcp();
  if (!mcp.connect) return fail(services::not_built(slack ? "Slack" : "Notion"));
  auto account = mcp.connect(*this, *settings, slack, open, stop);
  if (!account) return fail(account.error());
  const std::string part = slack ? "messages" : "pages";
  Connection connection;
  connection.provider = slack ? "slack" : "notion";
  connection.account = *account;
  connection.vault = std::string(vault);
  connection.services = {part};
  connection.live = {part};
  return remember(std::move(connection));
}

Result<Connection> Syncer::connect_slack(std::string_view vault, const services::OpenBrowser& open,
                                         std::stop_token stop) const {
  return connect_mcp(vault, true, open, stop);
}

Result<Connection> Syncer::connect_notion(std::string_view vault, const services::OpenBrowser& open,
                                          std::stop_token stop) const {
  return connect_mcp(vault, false, open, stop);
}

// Takes ownership of the sign-in, which is destroyed on return whether or not the connect
// succeeded, so another attempt needs a new one. The vault and parts are checked before `finish`
// is called.
Result<Connection> Syncer::connect_telegram(std::string_view vault, const std::vector<std::string>& parts,
                                            std::optional<std::string> account,
                                            std::unique_ptr<services::TelegramSignIn> sign_in) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (auto ok = check_vault(*settings, vault); !ok) return fail(ok.error());
  // `chosen` would turn an empty choice into all three parts, channels included, so the default is
  // given here. It is spelled as a `Result` because both branches need one type.
  auto wanted = parts.empty() ? Result<std::vector<std::string>>(std::vector<std::string>{"chats", "groups"})
                              : chosen(parts, kTelegramParts, "Telegram");
  if (!wanted) return fail(wanted.error());
  if (!sign_in) return fail(error::Service{"the sign-in isn't finished yet"});
  // Gives a pair: `first` is the name used when the caller gave none or a blank one, `second` is
  // the secret to store.
  auto finished = sign_in->finish();
  if (!finished) return fail(finished.error());
  std::string name = account ? std::string(pemrik_core::unicode::trim(*account)) : std::string();
  if (name.empty()) name = finished->first;
  if (auto ok = connected_elsewhere(drive(), "telegram", name, vault); !ok) return fail(ok.error());
  if (auto stored = secrets().set(pemrik_secrets::secret_key("telegram", name), finished->second); !stored) {
    return fail(stored.error());
  }
  Connection connection;
  connection.provider = "telegram";
  connection.account = name;
  connection.vault = std::string(vault);
  connection.services = std::move(*wanted);
  return remember(std::move(connection));
}

// There is no sign-in and no secret here; connecting only confirms that the copied chats can be
// found. With no secret to protect, the check for another vault is left to `remember`.
Result<Connection> Syncer::connect_whatsapp(std::string_view vault, const std::vector<std::string>& parts) const {
  auto settings = read_settings(drive());
  if (!settings) return fail(settings.error());
  if (auto ok = check_vault(*settings, vault); !ok) return fail(ok.error());
  auto wanted = parts.empty() ? Result<std::vector<std::string>>(std::vector<std::string>{"chats", "groups"})
                              : chosen(parts, kWhatsAppParts, "WhatsApp");
  if (!wanted) return fail(wanted.error());
  // One error serves two cases: no folder is known, or the look into the folder found nothing. A
  // look that itself failed reports its own error instead.
  const Error missing = error::Service{std::string(pemrik_core::ingest::whatsapp_mac::kNotSetUp)};
  const auto folder = whatsapp_folder(*settings);
  if (!folder) return fail(missing);
  const auto whatsapp = services::whatsapp();
  if (!whatsapp.look) return fail(services::not_built("WhatsApp for Mac"));
  auto found = whatsapp.look(*folder);
  if (!found) return fail(found.error());
  if (!*found) return fail(missing);
  Connection connection;
  connection.provider = "whatsapp";
  // The account name is fixed, so connecting again meets the same record instead of adding a
  // second one.
  connection.account = "me";
  connection.vault = std::string(vault);
  connection.services = std::move(*wanted);
  return remember(std::move(connection));
}

}  // namespace pemrik_sync
