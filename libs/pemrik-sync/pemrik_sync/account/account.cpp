/*
 * Signs a user up, in and out of the account service over HTTP and keeps the resulting session in
 * the secret store. Sign-up and sign-in share start(), which sends the request, has check() judge
 * the reply and stores the session cookie together with its user. status() and sign_out() begin
 * from that stored record and send its cookie back. An Account holds no session itself, only a
 * pointer to the store, so the store must outlive it and a change made through one Account is seen
 * by the next.
 */
#include "pemrik_sync/account/account.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/url.hpp"

#include "pemrik_core/unicode.hpp"
#include "pemrik_core/net/url.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_sync::account {
namespace {

namespace net = pemrik_core::net;
using nlohmann::json;

constexpr std::string_view kCouldNot = "Pemrik accounts couldn't do that right now.";

// The replace handler turns invalid UTF-8 into U+FFFD, where a plain dump() would throw.
// ordered_json keeps members in the order they were added.
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

nlohmann::ordered_json user_json(const User& user) {
  nlohmann::ordered_json out;
  out["id"] = user.id;
  out["email"] = user.email;
  out["name"] = user.name;
  return out;
}

// A cookie value sent back as it came: visible ASCII and tabs only.
bool plain(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::optional<std::string> session_cookie(const net::Headers& headers) {
  for (const auto value : headers.all("Set-Cookie")) {
    // The whole header value is tested, attributes included, since a control character such as a
    // line break must not reach the Cookie header later built from it.
    if (!plain(value)) continue;
    const std::string_view pair = value.substr(0, value.find(';'));
    const std::string_view name = pair.substr(0, pair.find('='));
    // The first match wins. "x.session_token=abc; Path=/" gives "x.session_token=abc", while
    // "x.session_token=" is passed over because an emptied cookie starts no session.
    if (name.size() >= 13 && name.ends_with("session_token") && !pair.ends_with('=')) return std::string(pair);
  }
  return std::nullopt;
}

}  // namespace

std::string to_json(const User& user) { return compact(user_json(user)); }

std::string to_json(const Saved& saved) {
  nlohmann::ordered_json out;
  out["cookie"] = saved.cookie;
  out["user"] = user_json(saved.user);
  return compact(out);
}

std::string to_json(const Status& status) {
  nlohmann::ordered_json out;
  out["available"] = status.available;
  // Without a user the member is still written, as null.
  out["user"] = status.user ? user_json(*status.user) : nlohmann::ordered_json(nullptr);
  return compact(out);
}

// Parsing without exceptions yields a discarded value for broken text, which fails the is_object()
// test like any other wrong shape. Members beyond the required four are ignored.
std::optional<Saved> saved_from_json(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  if (!value.is_object() || !value.contains("cookie") || !value["cookie"].is_string()) return std::nullopt;
  const auto found = value.find("user");
  if (found == value.end() || !found->is_object()) return std::nullopt;
  for (const char* key : {"id", "email", "name"}) {
    if (!found->contains(key) || !(*found)[key].is_string()) return std::nullopt;
  }
  return Saved{value["cookie"].get<std::string>(),
               User{(*found)["id"].get<std::string>(), (*found)["email"].get<std::string>(),
                    (*found)["name"].get<std::string>()}};
}

// The body is parsed before the status is judged because a refusal carries its sentence there. A
// 401 with {"message":"Wrong password"} fails with that text; a redirect status such as 302 fails
// too.
Result<Checked> check(const net::Response& reply) {
  Checked out;
  out.cookie = session_cookie(reply.headers);
  out.body = answer::parse(reply.body).value_or(nullptr);
  if (reply.status < 200 || reply.status > 299) {
    const auto message = out.body.is_object() ? out.body.find("message") : out.body.end();
    // A blank message is no sentence to show; the general one stands in for it.
    if (out.body.is_object() && message != out.body.end() && message->is_string() &&
        message->get_ref<const std::string&>().find_first_not_of(" \t\r\n") != std::string::npos) {
      return fail(error::Service{message->get<std::string>()});
    }
    return fail(error::Service{std::string(kCouldNot)});
  }
  return out;
}

// A missing or non-string name becomes empty and doesn't refuse the user.
std::optional<User> user(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  const auto email = value.find("email");
  if (id == value.end() || !id->is_string() || email == value.end() || !email->is_string()) return std::nullopt;
  const auto name = value.find("name");
  return User{id->get<std::string>(), email->get<std::string>(),
              name != value.end() && name->is_string() ? name->get<std::string>() : std::string()};
}

Account::Account(const pemrik_secrets::SecretStore& store, std::string base, std::string origin)
    : base_(std::move(base)), origin_(std::move(origin)), store_(&store), http_([] {
        net::Settings settings;
        settings.limits.connect = std::chrono::seconds(15);
        settings.limits.overall = std::chrono::seconds(30);
        settings.limits.between_reads = std::chrono::milliseconds(0);
        return settings;
      }()) {}

Result<Account> Account::make(const pemrik_secrets::SecretStore& store, std::string_view base, std::string_view origin) {
  // request() puts its own slash before the path, so a base ending in "auth//" is cut to "auth"
  // first.
  std::string trimmed(base);
  while (trimmed.ends_with('/')) trimmed.pop_back();
  if (!url::safe_for_secrets(trimmed)) return fail(error::Service{url::unsafe_for_secrets(trimmed)});
  return Account(store, std::move(trimmed), std::string(origin));
}

// Fails only when the address doesn't parse or sending fails. The status isn't looked at here;
// callers that care pass the reply to check().
Result<net::Response> Account::request(net::Method method, std::string_view path,
                                       const std::optional<std::string>& cookie,
                                       std::optional<std::string> body) const {
  auto address = net::Url::parse(base_ + "/" + std::string(path));
  if (!address) return fail(error::AccountsUnreachable{address.error()});
  net::Request request(std::move(*address), method);
  request.headers.push_back({"Origin", origin_, false});
  if (cookie) request.headers.push_back({"Cookie", *cookie, true});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = std::move(*body);
  }
  auto reply = http_.send(request);
  if (!reply) return fail(error::AccountsUnreachable{reply.error()});
  return std::move(*reply);
}

Result<std::optional<Saved>> Account::saved() const {
  auto secret = store_->get(kSessionSecret);
  if (!secret) return fail(Error(secret.error()));
  // An empty result means signed out. A record that saved_from_json can't read gives the same,
  // while a store failure stays an error.
  if (!*secret) return std::nullopt;
  return saved_from_json(**secret);
}

Result<User> Account::start(std::string_view path, const json& body) const {
  auto reply = request(net::Method::Post, path, std::nullopt, body.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!reply) return fail(reply.error());
  auto checked = check(*reply);
  if (!checked) return fail(checked.error());
  // value() throws on anything but an object, hence the test before it.
  const auto found = checked->body.is_object() ? user(checked->body.value("user", json())) : std::nullopt;
  if (!found) return fail(error::Service{"Pemrik accounts sent an unexpected reply."});
  // A user without a cookie means the account is known but no session began, so nothing is stored.
  if (!checked->cookie) {
    return fail(error::Service{"Check your email to confirm your address, then log in."});
  }
  // Stored before returning, so a success means saved() can find the session.
  if (auto stored = store_->set(kSessionSecret, to_json(Saved{*checked->cookie, *found})); !stored) {
    return fail(Error(stored.error()));
  }
  return *found;
}

Result<User> Account::sign_up(std::string_view name, std::string_view email, std::string_view password) const {
  json body;
  body["name"] = std::string(pemrik_core::unicode::trim(name));
  body["email"] = std::string(pemrik_core::unicode::trim(email));
  // Unlike the name and e-mail, the password is sent untrimmed, as spaces may belong to it.
  // sign_in() does the same, so both send identical text.
  body["password"] = std::string(password);
  return start("sign-up/email", body);
}

Result<User> Account::sign_in(std::string_view email, std::string_view password) const {
  json body;
  body["email"] = std::string(pemrik_core::unicode::trim(email));
  body["password"] = std::string(password);
  return start("sign-in/email", body);
}

Result<Status> Account::status() const {
  auto session = saved();
  if (!session) return fail(session.error());
  if (!*session) return Status{true, std::nullopt};
  auto reply = request(net::Method::Get, "get-session", (*session)->cookie, std::nullopt);
  // Offline: the saved user stays signed in.
  if (!reply) return Status{true, (*session)->user};
  auto checked = check(*reply);
  // A refusing status is reported as an error and leaves the stored session in place.
  if (!checked) return fail(checked.error());
  if (checked->body.is_object()) {
    if (auto current = user(checked->body.value("user", json()))) return Status{true, std::move(*current)};
  }
  // A successful reply with no user, such as a null body, means the session is over. Removing the
  // record lets the next status() answer without a request.
  if (auto removed = store_->remove(kSessionSecret); !removed) return fail(Error(removed.error()));
  return Status{true, std::nullopt};
}

Result<void> Account::sign_out() const {
  auto session = saved();
  if (!session) return fail(session.error());
  // The reply is ignored, so signing out works offline as well. The removal below also runs when
  // saved() found nothing, which clears an unreadable record.
  if (*session) (void)request(net::Method::Post, "sign-out", (*session)->cookie, std::string("{}"));
  if (auto removed = store_->remove(kSessionSecret); !removed) return fail(Error(removed.error()));
  return {};
}

}  // namespace pemrik_sync::account
